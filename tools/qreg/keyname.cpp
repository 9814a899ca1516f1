#include "keyname.h"

#include <algorithm>

#include "registrylimits.h"

namespace qreg {
namespace {

struct Root {
  const char16_t* shortName;
  const char16_t* longName;
  HKEY key;
};

const Root kRoots[] = {
    {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {u"HKU", u"HKEY_USERS", HKEY_USERS},
    {u"HKCC", u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

std::size_t KeyName::Levels() const {
  std::size_t levels = root == HKEY_CLASSES_ROOT ? kClassesRootLevels : 0;
  if (!path.empty()) levels += 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\'));
  return levels;
}

bool SameWord(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ParseKeyName(const Text& text, KeyName& key) {
  std::u16string_view rest(text);
  const size_t cut = rest.find(u'\\');
  const std::u16string_view root = rest.substr(0, cut);
  rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
  while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == u'\\') return false;
  for (const Root& r : kRoots) {
    if (SameWord(root, r.shortName) || SameWord(root, r.longName)) {
      key = KeyName{r.key, r.longName, Text(rest)};
      return true;
    }
  }
  return false;
}

}  // namespace qreg
