// The process's table of kernel handles. A HANDLE is an index into this table, never a pointer,
// so a closed or made-up handle is answered with ERROR_INVALID_HANDLE instead of touching freed
// memory. Every handle kind (event, mutex, thread, file, ...) is an object derived from
// HandleObject. Not exported: areas of qcompat use it to implement their handle-based calls.
#pragma once

#include <cstdint>
#include <memory>

#include "qcompat/base/debugassert.h"
#include "qcompat/base/types.h"

namespace qcompat {

enum class HandleKind { Event, Mutex, Thread, File, Other };

class LocalWaitable;

class HandleObject {
 public:
  virtual ~HandleObject() = default;
  virtual HandleKind Kind() const = 0;
  // WaitForSingleObject on this object: a WAIT_* result, with the last error set on WAIT_FAILED.
  // Objects that cannot be waited on answer WAIT_FAILED with ERROR_INVALID_HANDLE.
  virtual DWORD Wait(DWORD dwMilliseconds);
  // The object's process-local wait state (localwait.h), for waits on several objects at once;
  // null for objects that are not waited on that way (files, machine-wide named objects).
  virtual LocalWaitable* AsLocalWaitable() { return nullptr; }
};

// Enters an object into the table and returns its new handle (never null, never
// INVALID_HANDLE_VALUE). Returns null, with ERROR_NOT_ENOUGH_MEMORY, when the table is full.
HANDLE InsertHandle(std::shared_ptr<HandleObject> object);

// The object behind a handle, or null (last error ERROR_INVALID_HANDLE) for a handle that is not
// open. The caller's reference keeps the object alive across a concurrent CloseHandle.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);

// The object behind a handle if it is of the given kind; otherwise null with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, HandleKind kind);

// Removes a handle from the table; false with ERROR_INVALID_HANDLE when it was not open. The
// object is destroyed when the last reference (table or a caller mid-call) goes.
bool RemoveHandle(HANDLE handle);

// How many handles the process has closed so far. A thread may keep what a handle stood for
// while this count is what it was before the handle was looked up: every handle it found is still
// open then, whatever was opened since. Acquire order.
std::uint64_t HandlesClosed();

void SetInvalidHandleError();

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, HandleKind kind) {
  auto object = LookupHandle(handle);
  if (object && object->Kind() == kind) {
    QCOMPAT_DEBUG_ASSERT(dynamic_cast<T*>(object.get()) != nullptr);  // the kind names its class
    return std::static_pointer_cast<T>(object);
  }
  if (object) SetInvalidHandleError();
  return nullptr;
}

}  // namespace qcompat
