// Events: unnamed ones live in this process (localwait.h); named ones in shared memory
// (namedevent.cpp).
#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/localwait.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {
namespace {

class LocalEvent final : public EventObject, public LocalWaitable {
 public:
  LocalEvent(bool manual_reset, bool initial_state, DWORD access)
      : LocalWaitable(access), manual_reset_(manual_reset), signalled_(initial_state) {}

  DWORD Wait(DWORD dwMilliseconds) override {
    LocalWaitable* self = this;
    return WaitLocal(&self, 1, false, dwMilliseconds);
  }
  LocalWaitable* AsLocalWaitable() override { return this; }

  bool IsSignalledFor(DWORD) const override { return signalled_; }
  DWORD Acquire(DWORD) override {
    if (!manual_reset_) signalled_ = false;  // an auto-reset event lets one waiter through
    return WAIT_OBJECT_0;
  }

  BOOL Set() override { return Change(true); }
  BOOL Reset() override { return Change(false); }

 private:
  BOOL Change(bool signalled) {
    if (!(GrantedAccess() & EVENT_MODIFY_STATE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::lock_guard<std::mutex> hold(KernelLock());
    signalled_ = signalled;
    if (signalled) WakeWaiters();
    return TRUE;
  }

  const bool manual_reset_;
  bool signalled_;  // guarded by KernelLock()
};

}  // namespace

std::shared_ptr<EventObject> MakeLocalEvent(bool manual_reset, bool initial_state, DWORD access) {
  return std::make_shared<LocalEvent>(manual_reset, initial_state, access);
}

}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                                         DWORD dwDesiredAccess) {
  using namespace qcompat;
  if (dwFlags & ~DWORD{CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool manual = dwFlags & CREATE_EVENT_MANUAL_RESET, initial = dwFlags & CREATE_EVENT_INITIAL_SET;
  ObjectSecurity security;
  if (DWORD error = EvaluateObjectSecurity(lpEventAttributes, kEventMapping, security); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  std::shared_ptr<EventObject> event;
  bool existed = false;
  if (!lpName || !*lpName) {
    event = MakeLocalEvent(manual, initial, ResolveDesiredAccess(dwDesiredAccess, kEventMapping, EVENT_ALL_ACCESS));
  } else {
    KernelObjectName name;
    DWORD error = MapKernelObjectName(lpName, name);
    if (error == ERROR_SUCCESS) {
      event = OpenNamedEvent(name, true, security, manual, initial, dwDesiredAccess, existed, error);
    }
    if (!event) {
      SetLastError(error);
      return nullptr;
    }
  }
  HANDLE handle = InsertHandle(std::move(event));
  if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

QCOMPAT_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                       BOOL bInitialState, LPCWSTR lpName) {
  const DWORD flags = (bManualReset ? CREATE_EVENT_MANUAL_RESET : 0) | (bInitialState ? CREATE_EVENT_INITIAL_SET : 0);
  return CreateEventExW(lpEventAttributes, lpName, flags, EVENT_ALL_ACCESS);
}

QCOMPAT_API HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  using namespace qcompat;
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  KernelObjectName name;
  DWORD error = MapKernelObjectName(lpName, name);
  bool existed = false;
  std::shared_ptr<EventObject> event;
  if (error == ERROR_SUCCESS) {
    event = OpenNamedEvent(name, false, ObjectSecurity{}, false, false, dwDesiredAccess, existed, error);
  }
  if (!event) {
    SetLastError(error);
    return nullptr;
  }
  return InsertHandle(std::move(event));
}

QCOMPAT_API BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = qcompat::LookupHandleAs<qcompat::EventObject>(hEvent, qcompat::HandleKind::Event);
  return event ? event->Set() : FALSE;
}

QCOMPAT_API BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = qcompat::LookupHandleAs<qcompat::EventObject>(hEvent, qcompat::HandleKind::Event);
  return event ? event->Reset() : FALSE;
}
