// What an HKEY stands for: a predefined key or an open key in the process's handle table. Not
// exported.
#pragma once

#include <memory>

#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/registry/internal/hive.h"
#include "qcompat/registry/registry.h"

namespace qcompat::registry {

// An open key: immutable after creation, so calls on one HKEY from several threads need no lock.
class KeyObject : public HandleObject {
 public:
  KeyObject(std::shared_ptr<Hive> hive, KeyId id, REGSAM access)
      : hive_(std::move(hive)), id_(id), access_(access) {}
  HandleKind Kind() const override { return HandleKind::Other; }
  const std::shared_ptr<Hive>& hive() const { return hive_; }
  KeyId id() const { return id_; }
  REGSAM access() const { return access_; }

 private:
  const std::shared_ptr<Hive> hive_;
  const KeyId id_;
  const REGSAM access_;
};

struct KeyRef {
  std::shared_ptr<Hive> hive;
  KeyId id = 0;
  REGSAM access = 0;
  bool predefined = false;
};

bool IsPredefinedKey(HKEY hKey);

// Resolves hKey; ERROR_INVALID_HANDLE for a closed, made-up or unserved key.
LONG ResolveKey(HKEY hKey, KeyRef& ref);

// The rights a handle gets for samDesired: generic rights mapped to key rights, the view flags
// dropped, MAXIMUM_ALLOWED granting everything.
REGSAM GrantedAccess(REGSAM samDesired);

// Enters a new open key into the handle table; null when the table is full.
HKEY InsertKey(const std::shared_ptr<Hive>& hive, KeyId id, REGSAM access);

// Closes an open key; predefined keys close successfully and stay usable.
LONG CloseKey(HKEY hKey);

// Runs body(ref) in one transaction on the key hKey stands for, once the handle has the rights in
// `needed` (else ERROR_ACCESS_DENIED) and the key still exists (else ERROR_KEY_DELETED). With
// Hive::Mode::ReadOne or WriteOne the body's one statement is the transaction, and it tells a
// deleted key itself (keystore.h's ReadValueOfKey, WriteValue).
LONG OnKey(HKEY hKey, REGSAM needed, Hive::Mode mode, FunctionRef<LONG(const KeyRef&)> body);

// Runs fn and turns an escaping allocation failure into ERROR_NOT_ENOUGH_MEMORY, so that nothing
// is thrown through the C interface.
template <class Fn>
LONG Guarded(Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

}  // namespace qcompat::registry
