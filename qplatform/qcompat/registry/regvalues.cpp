// The value functions: query, set, delete, enumerate, and RegGetValueW's typed read.
#include <cstring>
#include <string>
#include <vector>

#include "qcompat/kernel/environment.h"
#include "qcompat/registry/internal/keyhandle.h"
#include "qcompat/registry/internal/keystore.h"
#include "qcompat/registry/internal/regnames.h"
#include "qcompat/registry/registry.h"

using namespace qcompat::registry;

namespace {

// The platform's answer for a buffer: the size always, the data when it fits.
LONG CopyData(const std::string& data, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD capacity = *lpcbData;
  *lpcbData = static_cast<DWORD>(data.size());
  if (!lpData) return ERROR_SUCCESS;
  if (data.size() > capacity) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(lpData, data.data(), data.size());
  return ERROR_SUCCESS;
}

DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;  // only RRF_RT_ANY admits the other types
  }
}

// RegGetValueW hands out strings terminated, whatever was stored: an odd byte is padded and a
// missing NUL (two for a list) added.
void TerminateString(DWORD type, std::string& data) {
  if (data.size() % 2) data.push_back('\0');
  auto endsWithNul = [&](size_t back) {
    return data.size() >= 2 * back && data[data.size() - 2 * back] == 0 && data[data.size() - 2 * back + 1] == 0;
  };
  if (!endsWithNul(1)) data.append(2, '\0');
  if (type == REG_MULTI_SZ && data.size() > 2 && !endsWithNul(2)) data.append(2, '\0');
}

LONG ExpandString(std::string& data) {
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  std::vector<WCHAR> expanded(text.size() + 64);
  for (;;) {
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (needed == 0) return static_cast<LONG>(GetLastError());
    if (needed <= expanded.size()) {
      data.assign(reinterpret_cast<const char*>(expanded.data()), needed * sizeof(WCHAR));
      return ERROR_SUCCESS;
    }
    expanded.resize(needed);
  }
}

}  // namespace

QCOMPAT_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                            LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    DWORD type = REG_NONE;
    std::string data;
    const LONG error = OnKey(hKey, KEY_QUERY_VALUE, Hive::Mode::ReadOne, [&](const KeyRef& ref) -> LONG {
      switch (ReadValueOfKey(*ref.hive, ref.id, NameView(lpValueName), type, data)) {
        case ValueLookup::Found: return ERROR_SUCCESS;
        case ValueLookup::NoValue: return ERROR_FILE_NOT_FOUND;
        case ValueLookup::KeyDeleted: break;
      }
      return ERROR_KEY_DELETED;
    });
    if (error) return error;
    if (lpType) *lpType = type;
    return CopyData(data, lpData, lpcbData);
  });
}

QCOMPAT_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                          const BYTE* lpData, DWORD cbData) {
  (void)Reserved;
  if (!lpData && cbData) return ERROR_NOACCESS;
  if (NameView(lpValueName).size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    // Stored exactly as given: a string without its NUL, or of odd length, reads back the same.
    return OnKey(hKey, KEY_SET_VALUE, Hive::Mode::WriteOne, [&](const KeyRef& ref) -> LONG {
      return WriteValue(*ref.hive, ref.id, NameView(lpValueName), dwType, lpData, cbData) ? ERROR_SUCCESS
                                                                                          : ERROR_KEY_DELETED;
    });
  });
}

QCOMPAT_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guarded([&]() -> LONG {
    return OnKey(hKey, KEY_SET_VALUE, Hive::Mode::Write, [&](const KeyRef& ref) -> LONG {
      return DeleteValue(*ref.hive, ref.id, NameView(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

QCOMPAT_API LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                         LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    ValueRow row;
    const LONG error = OnKey(hKey, KEY_QUERY_VALUE, Hive::Mode::Read, [&](const KeyRef& ref) -> LONG {
      return ValueAt(*ref.hive, ref.id, dwIndex, row) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
    });
    if (error) return error;
    if (row.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
    std::memcpy(lpValueName, row.name.data(), row.name.size() * sizeof(WCHAR));
    lpValueName[row.name.size()] = u'\0';
    *lpcchValueName = static_cast<DWORD>(row.name.size());
    if (lpType) *lpType = row.type;
    return CopyData(row.data, lpData, lpcbData);
  });
}

QCOMPAT_API LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags,
                                        LPDWORD pdwType, PVOID pvData, LPDWORD pcbData) {
  const DWORD allowed = dwFlags & RRF_RT_ANY;
  if (!allowed || (pvData && !pcbData)) return ERROR_INVALID_PARAMETER;
  // An expanded string is REG_SZ, so asking for REG_EXPAND_SZ alone makes sense only unexpanded.
  if (allowed != RRF_RT_ANY && (allowed & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND)) {
    return ERROR_INVALID_PARAMETER;
  }
  const DWORD capacity = pcbData ? *pcbData : 0;
  const LONG result = Guarded([&]() -> LONG {
    std::vector<std::u16string_view> path;
    if (const LONG error = SplitKeyPath(lpSubKey, path)) return error;
    DWORD type = REG_NONE;
    std::string data;
    // A named subkey is opened for the read, so the handle itself needs no right for it. Below a
    // predefined key, which is never deleted, a short path and its value are one statement.
    const Hive::Mode mode =
        IsPredefinedKey(hkey) && path.size() <= kWalkStep ? Hive::Mode::ReadOne : Hive::Mode::Read;
    LONG error = OnKey(hkey, path.empty() ? KEY_QUERY_VALUE : 0, mode, [&](const KeyRef& ref) -> LONG {
      return ReadPathValue(*ref.hive, ref.id, path, NameView(lpValue), type, data) ? ERROR_SUCCESS
                                                                                    : ERROR_FILE_NOT_FOUND;
    });
    if (error) return error;
    // An expanded string is handed out as REG_SZ, and filtered as one.
    const DWORD shownType = type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND) ? REG_SZ : type;
    if (!(allowed == RRF_RT_ANY || (TypeFlag(shownType) & allowed))) return ERROR_UNSUPPORTED_TYPE;
    if ((type == REG_DWORD && data.size() != 4) || (type == REG_QWORD && data.size() != 8) ||
        (type == REG_BINARY && allowed == RRF_RT_DWORD && data.size() != 4) ||
        (type == REG_BINARY && allowed == RRF_RT_QWORD && data.size() != 8)) {
      return ERROR_DATATYPE_MISMATCH;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) TerminateString(type, data);
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
      if ((error = ExpandString(data))) return error;
      type = REG_SZ;
    }
    if (pdwType) *pdwType = type;
    return CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
  });
  if (result != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData && capacity) {
    std::memset(pvData, 0, capacity);
  }
  return result;
}
