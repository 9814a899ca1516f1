// The handle object of a thread made by CreateThread. Not exported.
//
// The object is shared by its handle and by the running thread, so that either may go first. Its
// handle is waitable and signalled once the thread's routine has returned and the unnamed
// mutexes the thread still owned have been abandoned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>

#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/kernel/internal/localwait.h"

namespace qcompat {

class ThreadObject final : public HandleObject, public LocalWaitable, public std::enable_shared_from_this<ThreadObject> {
 public:
  explicit ThreadObject(DWORD suspend_count);

  HandleKind Kind() const override { return HandleKind::Thread; }
  DWORD Wait(DWORD dwMilliseconds) override;
  LocalWaitable* AsLocalWaitable() override { return this; }
  bool IsSignalledFor(DWORD) const override { return exited_; }
  DWORD Acquire(DWORD) override;

  // Guarded by KernelLock().
  DWORD tid_ = 0;                 // set by the thread as it starts; CreateThread waits for it
  DWORD suspend_count_;           // the thread runs its routine once this is 0
  bool exited_ = false;
  DWORD exit_code_;               // STILL_ACTIVE until exited_
  std::condition_variable state_changed_;  // tid_ published, suspend_count_ reaching 0

  // Set and read by any thread; applied to the scheduler as far as it can be.
  std::atomic<int> priority_;
};

// The object a handle (or GetCurrentThread's pseudo handle) stands for, with the rights it asks
// for checked. `current` is set for the calling thread's pseudo handle, whose object is null for
// threads that CreateThread did not make. False, with the last error set, otherwise.
struct ThreadTarget {
  std::shared_ptr<ThreadObject> object;
  bool current = false;
};
bool ResolveThread(HANDLE hThread, DWORD needed_access, ThreadTarget& out);

}  // namespace qcompat
