// Mutexes: unnamed ones live in this process (localwait.h); named ones in shared memory
// (namedmutex.cpp). A thread that ends while owning an unnamed mutex abandons it: the next waiter
// owns it and is told WAIT_ABANDONED, as on the platform.
#include <algorithm>
#include <utility>
#include <vector>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/localwait.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {
namespace {

class LocalMutex;

// The unnamed mutexes the thread owns; touched only by the thread itself, under KernelLock().
// Its destructor, run as any thread ends, abandons what is left.
struct OwnedMutexes {
  std::vector<std::pair<LocalMutex*, std::weak_ptr<LocalMutex>>> owned;
  ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

class LocalMutex final : public MutexObject, public LocalWaitable, public std::enable_shared_from_this<LocalMutex> {
 public:
  explicit LocalMutex(DWORD access) : LocalWaitable(access) {}

  DWORD Wait(DWORD dwMilliseconds) override {
    LocalWaitable* self = this;
    return WaitLocal(&self, 1, false, dwMilliseconds);
  }
  LocalWaitable* AsLocalWaitable() override { return this; }

  bool IsSignalledFor(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }

  DWORD Acquire(DWORD tid) override {
    if (owner_ == tid) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    owner_ = tid;
    count_ = 1;
    t_owned.owned.emplace_back(this, weak_from_this());
    const DWORD result = abandoned_ ? WAIT_ABANDONED : WAIT_OBJECT_0;
    abandoned_ = false;
    return result;
  }

  BOOL Release() override {
    if (!(GrantedAccess() & MUTEX_MODIFY_STATE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::lock_guard<std::mutex> hold(KernelLock());
    if (owner_ != CurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--count_ == 0) {
      owner_ = 0;
      auto& owned = t_owned.owned;
      owned.erase(std::remove_if(owned.begin(), owned.end(), [this](const auto& entry) { return entry.first == this; }),
                  owned.end());
      WakeWaiters();
    }
    return TRUE;
  }

  // Under KernelLock(), by the owning thread as it ends.
  void Abandon(DWORD tid) {
    if (owner_ != tid) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
    WakeWaiters();
  }

 private:
  // Guarded by KernelLock().
  DWORD owner_ = 0;  // the owning thread's id, 0 when free
  DWORD count_ = 0;  // recursion count of the owner
  bool abandoned_ = false;
};

}  // namespace

void AbandonOwnedMutexes() {
  const DWORD tid = CurrentThreadId();
  std::vector<std::shared_ptr<LocalMutex>> alive;  // released after the lock: a last reference may go
  std::lock_guard<std::mutex> hold(KernelLock());
  for (auto& entry : t_owned.owned) {
    if (auto mutex = entry.second.lock()) {
      mutex->Abandon(tid);
      alive.push_back(std::move(mutex));
    }
  }
  t_owned.owned.clear();
}

std::shared_ptr<MutexObject> MakeLocalMutex(bool initial_owner, DWORD access) {
  auto mutex = std::make_shared<LocalMutex>(access);
  if (initial_owner) {
    std::lock_guard<std::mutex> hold(KernelLock());
    mutex->Acquire(CurrentThreadId());
  }
  return mutex;
}

}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCWSTR lpName, DWORD dwFlags,
                                         DWORD dwDesiredAccess) {
  using namespace qcompat;
  if (dwFlags & ~DWORD{CREATE_MUTEX_INITIAL_OWNER}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool initial_owner = dwFlags & CREATE_MUTEX_INITIAL_OWNER;
  ObjectSecurity security;
  if (DWORD error = EvaluateObjectSecurity(lpMutexAttributes, kMutexMapping, security); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  std::shared_ptr<MutexObject> mutex;
  bool existed = false;
  if (!lpName || !*lpName) {
    mutex = MakeLocalMutex(initial_owner, ResolveDesiredAccess(dwDesiredAccess, kMutexMapping, MUTEX_ALL_ACCESS));
  } else {
    KernelObjectName name;
    DWORD error = MapKernelObjectName(lpName, name);
    if (error == ERROR_SUCCESS) {
      mutex = OpenNamedMutex(name, true, security, initial_owner, dwDesiredAccess, existed, error);
    }
    if (!mutex) {
      SetLastError(error);
      return nullptr;
    }
  }
  HANDLE handle = InsertHandle(std::move(mutex));
  if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

QCOMPAT_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateMutexExW(lpMutexAttributes, lpName, bInitialOwner ? CREATE_MUTEX_INITIAL_OWNER : 0, MUTEX_ALL_ACCESS);
}

QCOMPAT_API HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  using namespace qcompat;
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  KernelObjectName name;
  DWORD error = MapKernelObjectName(lpName, name);
  bool existed = false;
  std::shared_ptr<MutexObject> mutex;
  if (error == ERROR_SUCCESS) {
    mutex = OpenNamedMutex(name, false, ObjectSecurity{}, false, dwDesiredAccess, existed, error);
  }
  if (!mutex) {
    SetLastError(error);
    return nullptr;
  }
  return InsertHandle(std::move(mutex));
}

QCOMPAT_API BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  if (BOOL result; qcompat::ReleaseRememberedMutex(hMutex, result)) return result;
  const std::uint64_t closed = qcompat::HandlesClosed();
  auto mutex = qcompat::LookupHandleAs<qcompat::MutexObject>(hMutex, qcompat::HandleKind::Mutex);
  if (!mutex) return FALSE;
  qcompat::RememberMutex(hMutex, *mutex, closed);
  return mutex->Release();
}
