// Named events: a word in shared memory (sharedobject.h), 1 when signalled, on which processes
// wait with a futex. A futex keeps no waiter list in user memory, so a process killed while it
// waits leaves nothing behind that could swallow a later wake-up.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/sharedobject.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {
namespace {

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
  // Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

class NamedEvent final : public EventObject {
 public:
  NamedEvent(SharedObject* object, DWORD access) : object_(object), access_(access) {}

  DWORD Wait(DWORD dwMilliseconds) override {
    if (!(access_ & SYNCHRONIZE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    timespec deadline{};
    if (dwMilliseconds != INFINITE) {
      ::clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += dwMilliseconds / 1000;
      deadline.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
    }
    bool timed_out = false;
    for (;;) {
      if (TryTake()) return WAIT_OBJECT_0;
      if (dwMilliseconds == 0 || timed_out) return WAIT_TIMEOUT;
      // Sleeps only while the word is still 0; FUTEX_WAIT_BITSET takes an absolute monotonic time.
      const long rc = Futex(&object_->signalled, FUTEX_WAIT_BITSET, 0,
                            dwMilliseconds == INFINITE ? nullptr : &deadline);
      if (rc != 0 && errno == ETIMEDOUT) timed_out = true;  // one more look, as the time ran out
    }
  }

  BOOL Set() override {
    if (!CanModify()) return FALSE;
    object_->signalled.store(1, std::memory_order_release);
    Futex(&object_->signalled, FUTEX_WAKE, INT_MAX, nullptr);
    return TRUE;
  }

  BOOL Reset() override {
    if (!CanModify()) return FALSE;
    object_->signalled.store(0, std::memory_order_release);
    return TRUE;
  }

 private:
  bool TryTake() {
    std::atomic<std::uint32_t>& signalled = object_->signalled;
    if (object_->manual_reset) return signalled.load(std::memory_order_acquire) == 1;
    std::uint32_t expected = 1;  // an auto-reset event lets one waiter through
    return signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }

  bool CanModify() const {
    if (access_ & EVENT_MODIFY_STATE) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  SharedObject* const object_;  // mapped for the life of the process
  const DWORD access_;
};

}  // namespace

std::shared_ptr<EventObject> OpenNamedEvent(const KernelObjectName& name, bool create, const ObjectSecurity& security,
                                            bool manual_reset, bool initial_state, DWORD desired_access,
                                            bool& existed, DWORD& error) {
  SharedOpen opened;
  error = OpenSharedObject(
      name, SharedKind::Event, create, security,
      [&](SharedObject& object, const SharedOpen&) {
        object.manual_reset = manual_reset ? 1 : 0;
        object.signalled.store(initial_state ? 1 : 0, std::memory_order_relaxed);
        return DWORD{ERROR_SUCCESS};
      },
      desired_access, kEventMapping, opened);
  if (error != ERROR_SUCCESS) return nullptr;
  existed = opened.existed;
  return std::make_shared<NamedEvent>(opened.object, opened.granted_access);
}

}  // namespace qcompat
