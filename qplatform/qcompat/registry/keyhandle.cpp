#include "qcompat/registry/internal/keyhandle.h"

#include "qcompat/registry/internal/hivefiles.h"
#include "qcompat/registry/internal/keystore.h"

namespace qcompat::registry {

bool IsPredefinedKey(HKEY hKey) {
  const auto value = reinterpret_cast<ULONG_PTR>(hKey);
  return value >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) &&
         value <= reinterpret_cast<ULONG_PTR>(HKEY_DYN_DATA);
}

LONG ResolveKey(HKEY hKey, KeyRef& ref) {
  ref = KeyRef();
  if (IsPredefinedKey(hKey)) {
    HiveName name;
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT) {
      name = HiveName::Machine;
    } else if (hKey == HKEY_CURRENT_USER) {
      name = HiveName::CurrentUser;
    } else if (hKey == HKEY_USERS) {
      name = HiveName::Users;
    } else if (hKey == HKEY_CURRENT_CONFIG) {
      name = HiveName::CurrentConfig;
    } else {
      return ERROR_INVALID_HANDLE;  // not served here: performance data and the old dynamic data
    }
    if (const LONG error = OpenHive(name, ref.hive)) return error;
    ref.id = hKey == HKEY_CLASSES_ROOT ? ref.hive->ClassesRootId() : ref.hive->RootId();
    ref.access = KEY_ALL_ACCESS;
    ref.predefined = true;
    return ERROR_SUCCESS;
  }
  if (!hKey) return ERROR_INVALID_HANDLE;
  auto object = std::dynamic_pointer_cast<KeyObject>(LookupHandle(reinterpret_cast<HANDLE>(hKey)));
  if (!object) return ERROR_INVALID_HANDLE;
  ref.hive = object->hive();
  ref.id = object->id();
  ref.access = object->access();
  return ERROR_SUCCESS;
}

REGSAM GrantedAccess(REGSAM samDesired) {
  REGSAM access = samDesired & ~static_cast<REGSAM>(KEY_WOW64_RES);
  if (access & (MAXIMUM_ALLOWED | GENERIC_ALL)) access |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access & static_cast<REGSAM>(KEY_ALL_ACCESS);
}

HKEY InsertKey(const std::shared_ptr<Hive>& hive, KeyId id, REGSAM access) {
  return reinterpret_cast<HKEY>(InsertHandle(std::make_shared<KeyObject>(hive, id, access)));
}

LONG CloseKey(HKEY hKey) {
  if (IsPredefinedKey(hKey)) return ERROR_SUCCESS;
  if (!hKey) return ERROR_INVALID_HANDLE;
  // Only a key may be closed here: another kind of handle is left open.
  if (!std::dynamic_pointer_cast<KeyObject>(LookupHandle(reinterpret_cast<HANDLE>(hKey)))) {
    return ERROR_INVALID_HANDLE;
  }
  return RemoveHandle(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG OnKey(HKEY hKey, REGSAM needed, Hive::Mode mode, FunctionRef<LONG(const KeyRef&)> body) {
  KeyRef ref;
  if (const LONG error = ResolveKey(hKey, ref)) return error;
  if ((ref.access & needed) != needed) return ERROR_ACCESS_DENIED;
  Hive& hive = *ref.hive;
  // A predefined key stands for a fixed key (a hive's root, HKLM\Software\Classes), which is
  // never deleted: only an opened key needs looking for.
  const bool mayBeDeleted = !ref.predefined && !Hive::IsOneStatement(mode);
  return hive.Run(mode, [&]() -> LONG {
    if (mayBeDeleted && !KeyExists(hive, ref.id)) return ERROR_KEY_DELETED;
    return body(ref);
  });
}

}  // namespace qcompat::registry
