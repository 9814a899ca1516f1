// The wait machinery of this process's own kernel objects (unnamed events and mutexes, threads).
//
// Every such object keeps its state under one process-wide lock, KernelLock(). A waiting thread
// registers a Waiter (its own condition variable) with each object it waits for; an object whose
// state changes wakes the waiters registered with it, which then re-examine every object of their
// wait. One lock makes a wait on several objects at once (WaitForMultipleObjects with bWaitAll)
// atomic without any lock ordering; the objects of this system are few and briefly held.
// Not exported.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "qcompat/base/types.h"

namespace qcompat {

std::mutex& KernelLock();

struct Waiter {
  std::condition_variable wake;
};

class LocalWaitable {
 public:
  explicit LocalWaitable(DWORD granted_access) : granted_access_(granted_access) {}
  virtual ~LocalWaitable() = default;
  LocalWaitable(const LocalWaitable&) = delete;
  LocalWaitable& operator=(const LocalWaitable&) = delete;

  // Both run under KernelLock. IsSignalledFor: would a wait by thread `tid` be satisfied now?
  // Acquire (only after IsSignalledFor answered true): the wait's side effect (an auto-reset event
  // resets, a mutex becomes owned); WAIT_OBJECT_0, or WAIT_ABANDONED for an abandoned mutex.
  virtual bool IsSignalledFor(DWORD tid) const = 0;
  virtual DWORD Acquire(DWORD tid) = 0;

  DWORD GrantedAccess() const { return granted_access_; }

  // Under KernelLock: tells every registered waiter to look again.
  void WakeWaiters();
  void AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
  void RemoveWaiter(Waiter* waiter);

 private:
  const DWORD granted_access_;
  std::vector<Waiter*> waiters_;  // guarded by KernelLock()
};

// Waits for one (bWaitAll false) or all of `count` objects, for `milliseconds` (INFINITE: no
// limit). The platform's results: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, or
// WAIT_FAILED with ERROR_ACCESS_DENIED for an object whose handle lacks SYNCHRONIZE.
DWORD WaitLocal(LocalWaitable* const* objects, DWORD count, bool wait_all, DWORD milliseconds);

// The calling thread's kernel id, cached.
DWORD CurrentThreadId();

}  // namespace qcompat
