// The key functions: open, create, close, delete, enumerate, describe.
#include <cstring>
#include <vector>

#include "qcompat/registry/internal/keyhandle.h"
#include "qcompat/registry/internal/keystore.h"
#include "qcompat/registry/internal/regnames.h"
#include "qcompat/registry/registry.h"

using namespace qcompat::registry;

namespace {

using Path = std::vector<std::u16string_view>;


// Copies a name into a caller's buffer of *capacity characters (NUL included); on success
// *capacity becomes the length without the NUL.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity) {
  if (name.size() + 1 > *capacity) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = u'\0';
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

void SetFileTime(LPFILETIME time, ULONGLONG value) {
  if (!time) return;
  time->dwLowDateTime = static_cast<DWORD>(value);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Opens, or with `create` creates, the key `path` names below hKey.
LONG OpenOrCreate(HKEY hKey, LPCWSTR lpSubKey, bool create, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                  PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Path path;
  if (const LONG error = SplitKeyPath(lpSubKey, path)) return error;
  if (path.empty() && IsPredefinedKey(hKey)) {
    // The platform hands back the predefined key itself.
    KeyRef ref;
    if (const LONG error = ResolveKey(hKey, ref)) return error;
    *phkResult = hKey;
    if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  std::shared_ptr<Hive> hive;
  KeyId found = 0;
  // Most creations meet an existing key: look first without taking the hive's write lock. Below a
  // predefined key, which is never deleted, a short path is one statement.
  const Hive::Mode look = IsPredefinedKey(hKey) && path.size() <= kWalkStep ? Hive::Mode::ReadOne : Hive::Mode::Read;
  LONG error = OnKey(hKey, 0, look, [&](const KeyRef& ref) -> LONG {
    hive = ref.hive;
    found = WalkPath(*ref.hive, ref.id, path);
    return found || create ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (error) return error;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!found) {
    const DWORD options = dwOptions & REG_OPTION_VOLATILE;
    const std::u16string_view className = NameView(lpClass);
    error = OnKey(hKey, 0, Hive::Mode::Write, [&](const KeyRef& ref) -> LONG {
      Hive& h = *ref.hive;
      KeyId key = ref.id;
      disposition = REG_OPENED_EXISTING_KEY;
      // A missing key on the path is created, so the last one lands this deep.
      if (KeyDepth(h, key, kMaxKeyDepth) + path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
      for (size_t i = 0; i < path.size(); ++i) {
        if (const KeyId next = FindSubkey(h, key, path[i])) {
          key = next;
          continue;
        }
        KeyRow parent;
        ReadKey(h, key, parent);
        if ((parent.options & REG_OPTION_VOLATILE) && !options) return ERROR_CHILD_MUST_BE_VOLATILE;
        key = CreateSubkey(h, key, path[i], i + 1 == path.size() ? className : std::u16string_view(), options);
        disposition = REG_CREATED_NEW_KEY;
      }
      found = key;
      return ERROR_SUCCESS;
    });
    if (error) return error;
  }
  const HKEY key = InsertKey(hive, found, GrantedAccess(samDesired));
  if (!key) return ERROR_NOT_ENOUGH_MEMORY;
  *phkResult = key;
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

}  // namespace

QCOMPAT_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                         PHKEY phkResult) {
  (void)ulOptions;  // REG_OPTION_OPEN_LINK: there are no symbolic links here
  return Guarded([&]() -> LONG {
    return OpenOrCreate(hKey, lpSubKey, false, nullptr, 0, samDesired, phkResult, nullptr);
  });
}

QCOMPAT_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                           DWORD dwOptions, REGSAM samDesired,
                                           const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                           PHKEY phkResult, LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpSecurityAttributes;  // a key's security is its hive file's mode
  // Creating a subkey checks no right of the parent handle: the platform checks the parent key's
  // own security, which here is the hive file's mode.
  if (dwOptions & REG_OPTION_CREATE_LINK) return ERROR_NOT_SUPPORTED;  // no symbolic links here
  return Guarded([&]() -> LONG {
    return OpenOrCreate(hKey, lpSubKey, true, lpClass, dwOptions, samDesired, phkResult, lpdwDisposition);
  });
}

QCOMPAT_API LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  return Guarded([&]() -> LONG { return CloseKey(hKey); });
}

QCOMPAT_API LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  // Every call commits its own transaction; there is nothing left to flush.
  return Guarded([&]() -> LONG {
    KeyRef ref;
    return ResolveKey(hKey, ref);
  });
}

QCOMPAT_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Path path;
    if (const LONG error = SplitKeyPath(lpSubKey, path)) return error;
    // Deleting the open key itself needs DELETE on its handle; a named subkey is opened for it.
    return OnKey(hKey, path.empty() ? DELETE : 0, Hive::Mode::Write, [&](const KeyRef& ref) -> LONG {
      const KeyId target = path.empty() ? ref.id : WalkPath(*ref.hive, ref.id, path);
      if (!target) return ERROR_FILE_NOT_FOUND;
      KeyRow row;
      ReadKey(*ref.hive, target, row);
      if (row.options & kFixedKey) return ERROR_ACCESS_DENIED;
      if (HasSubkeys(*ref.hive, target)) return ERROR_ACCESS_DENIED;  // as the platform answers
      DeleteSubtree(*ref.hive, target, true);
      return ERROR_SUCCESS;
    });
  });
}

QCOMPAT_API LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  (void)samDesired;  // the view flags: one view here
  (void)Reserved;
  return RegDeleteKeyW(hKey, lpSubKey);
}

QCOMPAT_API LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return Guarded([&]() -> LONG {
    Path path;
    if (const LONG error = SplitKeyPath(lpSubKey, path)) return error;
    const REGSAM needed = path.empty() ? DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE : 0;
    return OnKey(hKey, needed, Hive::Mode::Write, [&](const KeyRef& ref) -> LONG {
      Hive& hive = *ref.hive;
      if (!path.empty()) {
        const KeyId target = WalkPath(hive, ref.id, path);
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (SubtreeHasFixedKey(hive, target, true)) return ERROR_ACCESS_DENIED;
        DeleteSubtree(hive, target, true);
        return ERROR_SUCCESS;
      }
      // The key itself stays; it loses its subkeys and values.
      if (SubtreeHasFixedKey(hive, ref.id, false)) return ERROR_ACCESS_DENIED;
      const KeyCounts counts = CountKey(hive, ref.id);
      if (counts.values && !(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
      DeleteSubtree(hive, ref.id, false);
      if (counts.values) DeleteValues(hive, ref.id);
      return ERROR_SUCCESS;
    });
  });
}

QCOMPAT_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                         LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                         LPFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    KeyRow row;
    const LONG error = OnKey(hKey, KEY_ENUMERATE_SUB_KEYS, Hive::Mode::Read, [&](const KeyRef& ref) -> LONG {
      return SubkeyAt(*ref.hive, ref.id, dwIndex, row) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
    });
    if (error) return error;
    if (row.name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    if (lpClass && row.className.size() + 1 > *lpcchClass) return ERROR_MORE_DATA;
    CopyName(row.name, lpName, lpcchName);
    if (lpClass) CopyName(row.className, lpClass, lpcchClass);
    SetFileTime(lpftLastWriteTime, row.written);
    return ERROR_SUCCESS;
  });
}

QCOMPAT_API LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                            LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                            LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                            LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                            LPDWORD lpcbSecurityDescriptor, LPFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    KeyRow row;
    KeyCounts counts;
    const LONG error = OnKey(hKey, KEY_QUERY_VALUE, Hive::Mode::Read, [&](const KeyRef& ref) -> LONG {
      ReadKey(*ref.hive, ref.id, row);
      counts = CountKey(*ref.hive, ref.id);
      return ERROR_SUCCESS;
    });
    if (error) return error;
    if (lpcSubKeys) *lpcSubKeys = counts.subkeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = counts.maxSubkeyName;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = counts.maxClassName;
    if (lpcValues) *lpcValues = counts.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = counts.maxValueName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = counts.maxValueData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;  // no security descriptors here
    SetFileTime(lpftLastWriteTime, row.written);
    if (lpClass) {
      const DWORD capacity = *lpcchClass;
      *lpcchClass = static_cast<DWORD>(row.className.size());
      if (row.className.size() + 1 > capacity) return ERROR_MORE_DATA;
      std::memcpy(lpClass, row.className.data(), row.className.size() * sizeof(WCHAR));
      lpClass[row.className.size()] = u'\0';
    } else if (lpcchClass) {
      *lpcchClass = static_cast<DWORD>(row.className.size());
    }
    return ERROR_SUCCESS;
  });
}
