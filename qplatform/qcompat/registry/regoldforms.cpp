// The old forms of the key and value functions, which address a key's default value and hand
// back the key itself for an empty subkey name.
#include <cstring>

#include "qcompat/base/wcs.h"
#include "qcompat/registry/internal/keyhandle.h"
#include "qcompat/registry/registry.h"

using namespace qcompat::registry;

namespace {

bool IsEmpty(LPCWSTR text) { return !text || !*text; }

// Closes a key on scope exit unless it is the caller's own.
struct OwnedKey {
  HKEY key = nullptr;
  HKEY callers = nullptr;
  ~OwnedKey() {
    if (key && key != callers) RegCloseKey(key);
  }
};

}  // namespace

QCOMPAT_API LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (IsEmpty(lpSubKey)) {
    KeyRef ref;
    const LONG error = Guarded([&]() -> LONG { return ResolveKey(hKey, ref); });
    *phkResult = error ? nullptr : hKey;
    return error;
  }
  return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

QCOMPAT_API LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (IsEmpty(lpSubKey)) return RegOpenKeyW(hKey, lpSubKey, phkResult);
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, phkResult,
                         nullptr);
}

QCOMPAT_API LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

QCOMPAT_API LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData) {
  (void)cbData;  // the length is the string's own, with its NUL
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  OwnedKey target{nullptr, hKey};
  if (const LONG error = RegCreateKeyW(hKey, lpSubKey, &target.key)) return error;
  return RegSetValueExW(target.key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                        static_cast<DWORD>((wcslen(lpData) + 1) * sizeof(WCHAR)));
}

QCOMPAT_API LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  OwnedKey target{nullptr, hKey};
  if (const LONG error = RegOpenKeyW(hKey, lpSubKey, &target.key)) return error;
  DWORD type = REG_NONE;
  DWORD size = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
  LONG error = RegQueryValueExW(target.key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(lpData),
                                lpcbData ? &size : nullptr);
  if (error == ERROR_FILE_NOT_FOUND) {
    // Every key has a default value in this form of the call: unset, it reads as empty text.
    if (lpcbData) {
      const LONG capacity = *lpcbData;
      *lpcbData = sizeof(WCHAR);
      if (lpData && capacity < static_cast<LONG>(sizeof(WCHAR))) return ERROR_MORE_DATA;
    }
    if (lpData) lpData[0] = u'\0';
    return ERROR_SUCCESS;
  }
  if (error == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) {
    return ERROR_INVALID_DATA;
  }
  if (lpcbData) *lpcbData = static_cast<LONG>(size);
  return error;
}
