// Naming and reading the registry keys of registered type libraries.
#include "qcompat/com/internal/typelibkeys.h"

#include "qcompat/com/guidstring.h"
#include "qcompat/registry/internal/keyholder.h"

namespace qcompat::typelib {

std::u16string GuidText(REFGUID guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::u16string Hex(DWORD value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return text;
}

std::u16string VersionName(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

std::u16string TypeLibKeyPath(REFGUID libid) { return u"TypeLib\\" + GuidText(libid); }

std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::optional<std::u16string> ReadString(HKEY key, const WCHAR* subkey, const WCHAR* name) {
  registry::KeyHolder opened;
  if (subkey && *subkey) {
    if (RegOpenKeyExW(key, subkey, 0, KEY_QUERY_VALUE, opened.out()) != ERROR_SUCCESS) return std::nullopt;
    key = opened.get();
  }
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  std::u16string text(bytes / sizeof(WCHAR) + 1, u'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(size / sizeof(WCHAR));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace qcompat::typelib
