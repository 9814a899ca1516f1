#include <algorithm>
#include <chrono>
#include <thread>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/localwait.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {

std::mutex& KernelLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may still wait during exit
  return *lock;
}

void LocalWaitable::WakeWaiters() {
  for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

void LocalWaitable::RemoveWaiter(Waiter* waiter) {
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) waiters_.erase(it);
}

namespace {

// Registers one waiter with every object of a wait, and unregisters it on every way out.
class Registration {
 public:
  Registration(LocalWaitable* const* objects, DWORD count, Waiter* waiter)
      : objects_(objects), count_(count), waiter_(waiter) {}
  ~Registration() {
    if (!active_) return;
    for (DWORD i = 0; i < count_; ++i) objects_[i]->RemoveWaiter(waiter_);
  }
  void Activate() {
    if (active_) return;
    for (DWORD i = 0; i < count_; ++i) objects_[i]->AddWaiter(waiter_);
    active_ = true;
  }

 private:
  LocalWaitable* const* objects_;
  DWORD count_;
  Waiter* waiter_;
  bool active_ = false;
};

// Under KernelLock: satisfies the wait now if it can. Returns WAIT_TIMEOUT when it cannot.
DWORD TrySatisfy(LocalWaitable* const* objects, DWORD count, bool wait_all, DWORD tid) {
  if (!wait_all) {
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->IsSignalledFor(tid)) return objects[i]->Acquire(tid) + i;
    }
    return WAIT_TIMEOUT;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (!objects[i]->IsSignalledFor(tid)) return WAIT_TIMEOUT;
  }
  // All at once, under the one lock: the wait is atomic. An abandoned mutex among them is named by
  // the first such index, as the platform does.
  DWORD result = WAIT_OBJECT_0;
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->Acquire(tid) == WAIT_ABANDONED && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
  }
  return result;
}

}  // namespace

DWORD WaitLocal(LocalWaitable* const* objects, DWORD count, bool wait_all, DWORD milliseconds) {
  for (DWORD i = 0; i < count; ++i) {
    if (!(objects[i]->GrantedAccess() & SYNCHRONIZE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
  }
  const DWORD tid = CurrentThreadId();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  Waiter waiter;
  std::unique_lock<std::mutex> hold(KernelLock());
  Registration registration(objects, count, &waiter);
  bool timed_out = false;
  for (;;) {
    const DWORD result = TrySatisfy(objects, count, wait_all, tid);
    if (result != WAIT_TIMEOUT) return result;
    if (milliseconds == 0 || timed_out) return WAIT_TIMEOUT;
    registration.Activate();
    if (milliseconds == INFINITE) {
      waiter.wake.wait(hold);
    } else if (waiter.wake.wait_until(hold, deadline) == std::cv_status::timeout) {
      timed_out = true;  // one more look: the state may have changed as the time ran out
    }
  }
}

}  // namespace qcompat

QCOMPAT_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  if (DWORD result; qcompat::WaitRememberedMutex(hHandle, dwMilliseconds, result)) return result;
  const std::uint64_t closed = qcompat::HandlesClosed();
  auto object = qcompat::LookupHandle(hHandle);
  if (!object) return WAIT_FAILED;
  qcompat::RememberMutex(hHandle, *object, closed);
  return object->Wait(dwMilliseconds);
}

QCOMPAT_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<qcompat::HandleObject> held[MAXIMUM_WAIT_OBJECTS];  // kept alive for the wait
  qcompat::LocalWaitable* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    held[i] = qcompat::LookupHandle(lpHandles[i]);
    if (!held[i]) return WAIT_FAILED;
    objects[i] = held[i]->AsLocalWaitable();
    if (!objects[i]) {
      if (nCount == 1) return held[0]->Wait(dwMilliseconds);
      SetLastError(ERROR_NOT_SUPPORTED);
      return WAIT_FAILED;
    }
  }
  if (bWaitAll) {
    // The platform refuses the same object twice in a wait for all of them.
    for (DWORD i = 0; i < nCount; ++i) {
      for (DWORD j = i + 1; j < nCount; ++j) {
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }
  return qcompat::WaitLocal(objects, nCount, bWaitAll != FALSE, dwMilliseconds);
}

QCOMPAT_API void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
