// Reading registry keys and values back in tests, through the Reg* functions (keys held by QLib's
// CQRegKey), and the bytes of value data. Usage:
//   EXPECT_TRUE(testsupport::KeyExists(HKEY_CLASSES_ROOT, _T("CLSID")));
//   EXPECT_EQ(testsupport::StringValue(HKEY_CURRENT_USER, _T("Software\\T"), _T("Name")), _T("text"));
#pragma once

#include <string>

#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qregistry.h"

namespace testsupport {

// Whether root\subkey can be opened for reading.
inline bool KeyExists(HKEY root, LPCWSTR subkey) {
  CQRegKey key;
  return RegOpenKeyExW(root, subkey, 0, KEY_READ, key.ResetAndGetAddressOf()) == ERROR_SUCCESS;
}

// A REG_SZ value's text (the default value for a null name); empty when missing or of another type.
inline CQWString StringValue(HKEY root, LPCWSTR subkey, LPCWSTR name) {
  CQRegKey key;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.ResetAndGetAddressOf()) != ERROR_SUCCESS) return _T("");
  WCHAR data[1024];
  DWORD size = sizeof data, type = 0;
  const LSTATUS status = RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
  if (status != ERROR_SUCCESS || type != REG_SZ || size < sizeof(WCHAR)) return _T("");
  return CQWString(data, size / sizeof(WCHAR) - 1);
}

// A REG_SZ value's data: the UTF-16 text, with its terminating NUL unless withNul is false.
inline std::string Utf16Bytes(const CQWString& text, bool withNul = true) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
  if (withNul) bytes.append(sizeof(WCHAR), '\0');
  return bytes;
}

// A REG_DWORD value's data.
inline std::string DwordBytes(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

}  // namespace testsupport
