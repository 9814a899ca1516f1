// Named mutexes. One that other accounts may open keeps its exclusion in a file lock
// (filelockmutex.h); a private one, the fast form, is a robust, recursive, process-shared pthread
// mutex in its shared memory (sharedobject.h), which only its account can write. Robust: when the
// owning thread or process ends without releasing it, the next locker gets EOWNERDEAD, marks the
// mutex consistent and owns it, which the platform reports as WAIT_ABANDONED. The pthread mutex is
// owned by a thread, as the platform's mutex is, so a release by another thread fails (EPERM,
// ERROR_NOT_OWNER).
#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/internal/filelockmutex.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/sharedobject.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {
namespace {

// How often the thread holds each named mutex. The pthread mutex knows this too, but asking it
// to unlock a mutex the thread does not hold is a misuse that thread checkers rightly report, so
// a release by a thread that is not the owner is refused before it reaches the mutex.
thread_local std::unordered_map<const SharedObject*, unsigned> t_holds;

DWORD InitialiseMutex(SharedObject& object, bool initial_owner) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return Win32ErrorFromErrno(rc);
  if ((rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE)) == 0 &&
      (rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED)) == 0 &&
      (rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST)) == 0) {
    rc = pthread_mutex_init(&object.mutex, &attr);
  }
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return Win32ErrorFromErrno(rc);
  // Taken before the object is published, so nobody can come first.
  if (initial_owner) {
    if ((rc = pthread_mutex_lock(&object.mutex)) != 0) return Win32ErrorFromErrno(rc);
    ++t_holds[&object];
  }
  return ERROR_SUCCESS;
}

// pthread_mutex_timedlock measures against the real-time clock.
int TimedLock(pthread_mutex_t* mutex, DWORD milliseconds) {
  timespec deadline;
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return pthread_mutex_timedlock(mutex, &deadline);
}

class MemoryMutex final : public MutexObject {
 public:
  MemoryMutex(SharedObject* object, DWORD access) : object_(object), access_(access) {}

  DWORD Wait(DWORD dwMilliseconds) override {
    if (!(access_ & SYNCHRONIZE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    pthread_mutex_t* mutex = &object_->mutex;
    // A free mutex, or one whose owner has died, is taken at once. (This also keeps thread
    // checkers informed: they follow an abandoned mutex through trylock and lock, not timedlock.)
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY && dwMilliseconds == INFINITE) {
      rc = pthread_mutex_lock(mutex);
    } else if (rc == EBUSY && dwMilliseconds != 0) {
      rc = TimedLock(mutex, dwMilliseconds);
    }
    switch (rc) {
      case 0: ++t_holds[object_]; return WAIT_OBJECT_0;
      case EOWNERDEAD:
        // Whatever the dead owner guarded may be half-done; the platform leaves that to the new
        // owner too, and tells it so with WAIT_ABANDONED.
        pthread_mutex_consistent(mutex);
        ++t_holds[object_];
        return WAIT_ABANDONED;
      case EBUSY:
      case ETIMEDOUT: return WAIT_TIMEOUT;
      case EAGAIN: SetLastError(ERROR_MUTANT_LIMIT_EXCEEDED); return WAIT_FAILED;  // recursion limit
      default: SetLastError(Win32ErrorFromErrno(rc)); return WAIT_FAILED;
    }
  }

  BOOL Release() override {
    if (!(access_ & MUTEX_MODIFY_STATE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto held = t_holds.find(object_);
    if (held == t_holds.end()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    const int rc = pthread_mutex_unlock(&object_->mutex);
    if (rc != 0) {
      SetLastError(rc == EPERM ? ERROR_NOT_OWNER : Win32ErrorFromErrno(rc));
      return FALSE;
    }
    if (--held->second == 0) t_holds.erase(held);
    return TRUE;
  }

 private:
  SharedObject* const object_;  // mapped for the life of the process
  const DWORD access_;
};

}  // namespace

std::shared_ptr<MutexObject> OpenNamedMutex(const KernelObjectName& name, bool create, const ObjectSecurity& security,
                                            bool initial_owner, DWORD desired_access, bool& existed, DWORD& error) {
  SharedOpen opened;
  error = OpenSharedObject(
      name, SharedKind::Mutex, create, security,
      [initial_owner](SharedObject& object, const SharedOpen& created) {
        if (created.open_to_others) return initial_owner ? TakeFileLockMutex(created) : DWORD{ERROR_SUCCESS};
        return InitialiseMutex(object, initial_owner);
      },
      desired_access, kMutexMapping, opened);
  if (error != ERROR_SUCCESS) return nullptr;
  // On an existing mutex the initial owner is ignored, as on the platform: its creator decided.
  existed = opened.existed;
  if (opened.open_to_others) return MakeFileLockMutex(opened);
  return std::make_shared<MemoryMutex>(opened.object, opened.granted_access);
}

}  // namespace qcompat
