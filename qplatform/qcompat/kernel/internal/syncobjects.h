// The handle objects behind events and mutexes, and how the exported calls make them. Not
// exported. Each handle is its own object: an unnamed object has its one handle; every handle of a
// named object maps the same shared memory (sharedobject.h) and keeps its own granted rights.
#pragma once

#include <cstdint>
#include <memory>

#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/kernel/internal/objectname.h"
#include "qcompat/kernel/internal/objectsecurity.h"

namespace qcompat {

class EventObject : public HandleObject {
 public:
  HandleKind Kind() const override { return HandleKind::Event; }
  // SetEvent / ResetEvent: FALSE with the last error set (ERROR_ACCESS_DENIED without
  // EVENT_MODIFY_STATE).
  virtual BOOL Set() = 0;
  virtual BOOL Reset() = 0;
};

class MutexObject : public HandleObject {
 public:
  HandleKind Kind() const override { return HandleKind::Mutex; }
  // ReleaseMutex: FALSE with ERROR_NOT_OWNER when the calling thread does not own it,
  // ERROR_ACCESS_DENIED without MUTEX_MODIFY_STATE.
  virtual BOOL Release() = 0;
};

std::shared_ptr<EventObject> MakeLocalEvent(bool manual_reset, bool initial_state, DWORD access);
std::shared_ptr<MutexObject> MakeLocalMutex(bool initial_owner, DWORD access);

// Named objects: null with the error in `error` on failure; `existed` tells whether the name was
// already held by an object of this kind.
std::shared_ptr<EventObject> OpenNamedEvent(const KernelObjectName& name, bool create, const ObjectSecurity& security,
                                            bool manual_reset, bool initial_state, DWORD desired_access,
                                            bool& existed, DWORD& error);
std::shared_ptr<MutexObject> OpenNamedMutex(const KernelObjectName& name, bool create, const ObjectSecurity& security,
                                            bool initial_owner, DWORD desired_access, bool& existed, DWORD& error);

// WaitForSingleObject's and ReleaseMutex's way past the handle table for the private named mutex
// (the fast form) that the calling thread used last: true, with the call's result, when hHandle
// is that mutex and no handle of the process has been closed since; false otherwise, and the
// caller takes the table. RememberMutex makes hHandle that mutex when it is one: `closed` is
// HandlesClosed() from before the caller looked hHandle up.
bool WaitRememberedMutex(HANDLE hHandle, DWORD dwMilliseconds, DWORD& result);
bool ReleaseRememberedMutex(HANDLE hMutex, BOOL& result);
void RememberMutex(HANDLE hHandle, HandleObject& object, std::uint64_t closed);

// Abandons the unnamed mutexes the calling thread still owns, waking their waiters with
// WAIT_ABANDONED; runs as a thread ends (named mutexes are abandoned by the robust-mutex
// machinery of the C library and the kernel).
void AbandonOwnedMutexes();

}  // namespace qcompat
