#include "keyname.h"

#include <algorithm>

#include "registrylimits.h"

namespace qreg {
namespace {

struct Root {
  const WCHAR* shortName;
  const WCHAR* longName;
  HKEY key;
};

const Root kRoots[] = {
    {_T("HKLM"), _T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},
    {_T("HKCU"), _T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
    {_T("HKCR"), _T("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
    {_T("HKU"), _T("HKEY_USERS"), HKEY_USERS},
    {_T("HKCC"), _T("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG},
};

WCHAR Lower(WCHAR c) { return c >= _T('A') && c <= _T('Z') ? static_cast<WCHAR>(c + 32) : c; }

}  // namespace

std::size_t KeyName::Levels() const {
  std::size_t levels = root == HKEY_CLASSES_ROOT ? kClassesRootLevels : 0;
  if (!path.empty()) levels += 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), _T('\\')));
  return levels;
}

bool SameWord(CQWStringView a, CQWStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ParseKeyName(const CQWString& text, KeyName& key) {
  CQWStringView rest(text);
  const size_t cut = rest.find(_T('\\'));
  const CQWStringView root = rest.substr(0, cut);
  rest = cut == CQWStringView::npos ? CQWStringView() : rest.substr(cut + 1);
  while (!rest.empty() && rest.back() == _T('\\')) rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == _T('\\')) return false;
  for (const Root& r : kRoots) {
    if (SameWord(root, r.shortName) || SameWord(root, r.longName)) {
      key = KeyName{r.key, r.longName, CQWString(rest)};
      return true;
    }
  }
  return false;
}

}  // namespace qreg
