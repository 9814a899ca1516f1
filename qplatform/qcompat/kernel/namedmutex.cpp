// Named mutexes. One that other accounts may open keeps its exclusion in a file lock
// (filelockmutex.h); a private one, the fast form, is a robust, recursive, process-shared pthread
// mutex in its shared memory (sharedobject.h), which only its account can write. Robust: when the
// owning thread or process ends without releasing it, the next locker gets EOWNERDEAD, marks the
// mutex consistent and owns it, which the platform reports as WAIT_ABANDONED. The pthread mutex is
// owned by a thread, as the platform's mutex is, so a release by another thread fails (EPERM,
// ERROR_NOT_OWNER).
#include <cerrno>
#include <ctime>
#include <cstdint>
#include <utility>
#include <vector>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/internal/filelockmutex.h"
#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/sharedobject.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {
namespace {

// What the calling thread keeps of the private named mutexes it uses: one thread-local object,
// so that a wait or release looks it up once.
struct ThreadMutexes {
  // How often the thread holds each mutex. The pthread mutex knows this too, but asking it to
  // unlock a mutex the thread does not hold is a misuse that thread checkers rightly report, so
  // a release by a thread that is not the owner is refused before it reaches the mutex. A thread
  // holds few mutexes at once: a short list, whose room stays for the next wait.
  std::vector<std::pair<const SharedObject*, unsigned>> holds;

  // The private mutex handle the thread used last and what it stands for: its shared state,
  // mapped for the life of the process, and the handle's rights. Valid while no handle of the
  // process has been closed since it was looked up (HandlesClosed), so that waiting for and
  // releasing it again needs neither the handle table nor its lock.
  HANDLE handle = nullptr;
  std::uint64_t closed = 0;
  SharedObject* object = nullptr;
  DWORD access = 0;

  unsigned* Holds(const SharedObject* mutex) {
    for (auto& hold : holds) {
      if (hold.first == mutex) return &hold.second;
    }
    return nullptr;
  }
  void AddHold(const SharedObject* mutex) {
    if (unsigned* count = Holds(mutex)) {
      ++*count;
    } else {
      holds.emplace_back(mutex, 1);
    }
  }
  // After a release; the hold is there.
  void DropHold(const SharedObject* mutex) {
    for (auto it = holds.begin(); it != holds.end(); ++it) {
      if (it->first != mutex) continue;
      if (--it->second == 0) {
        *it = holds.back();
        holds.pop_back();
      }
      return;
    }
  }
};
thread_local ThreadMutexes t_mutexes;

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
    t_mutexes.AddHold(&object);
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

DWORD WaitPrivate(ThreadMutexes& thread, SharedObject* object, DWORD access, DWORD dwMilliseconds) {
  if (!(access & SYNCHRONIZE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return WAIT_FAILED;
  }
  pthread_mutex_t* mutex = &object->mutex;
  // A free mutex, or one whose owner has died, is taken at once. (This also keeps thread
  // checkers informed: they follow an abandoned mutex through trylock and lock, not timedlock.)
  int rc = pthread_mutex_trylock(mutex);
  if (rc == EBUSY && dwMilliseconds == INFINITE) {
    rc = pthread_mutex_lock(mutex);
  } else if (rc == EBUSY && dwMilliseconds != 0) {
    rc = TimedLock(mutex, dwMilliseconds);
  }
  switch (rc) {
    case 0: thread.AddHold(object); return WAIT_OBJECT_0;
    case EOWNERDEAD:
      // Whatever the dead owner guarded may be half-done; the platform leaves that to the new
      // owner too, and tells it so with WAIT_ABANDONED.
      pthread_mutex_consistent(mutex);
      thread.AddHold(object);
      return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT: return WAIT_TIMEOUT;
    case EAGAIN: SetLastError(ERROR_MUTANT_LIMIT_EXCEEDED); return WAIT_FAILED;  // recursion limit
    default: SetLastError(Win32ErrorFromErrno(rc)); return WAIT_FAILED;
  }
}

BOOL ReleasePrivate(ThreadMutexes& thread, SharedObject* object, DWORD access) {
  if (!(access & MUTEX_MODIFY_STATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!thread.Holds(object)) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  const int rc = pthread_mutex_unlock(&object->mutex);
  if (rc != 0) {
    SetLastError(rc == EPERM ? ERROR_NOT_OWNER : Win32ErrorFromErrno(rc));
    return FALSE;
  }
  thread.DropHold(object);
  return TRUE;
}

class MemoryMutex final : public MutexObject {
 public:
  MemoryMutex(SharedObject* object, DWORD access) : object_(object), access_(access) {}

  DWORD Wait(DWORD dwMilliseconds) override { return WaitPrivate(t_mutexes, object_, access_, dwMilliseconds); }
  BOOL Release() override { return ReleasePrivate(t_mutexes, object_, access_); }

  SharedObject* object() const { return object_; }
  DWORD access() const { return access_; }

 private:
  SharedObject* const object_;  // mapped for the life of the process
  const DWORD access_;
};

// The thread's remembered mutex when hHandle is it and still open; else null.
ThreadMutexes* Remembered(HANDLE hHandle) {
  ThreadMutexes& thread = t_mutexes;
  if (thread.handle != hHandle || !hHandle || thread.closed != HandlesClosed()) return nullptr;
  return &thread;
}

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

bool WaitRememberedMutex(HANDLE hHandle, DWORD dwMilliseconds, DWORD& result) {
  ThreadMutexes* thread = Remembered(hHandle);
  if (!thread) return false;
  result = WaitPrivate(*thread, thread->object, thread->access, dwMilliseconds);
  return true;
}

bool ReleaseRememberedMutex(HANDLE hMutex, BOOL& result) {
  ThreadMutexes* thread = Remembered(hMutex);
  if (!thread) return false;
  result = ReleasePrivate(*thread, thread->object, thread->access);
  return true;
}

void RememberMutex(HANDLE hHandle, HandleObject& object, std::uint64_t closed) {
  if (object.Kind() != HandleKind::Mutex) return;
  const auto* mutex = dynamic_cast<const MemoryMutex*>(&object);
  if (!mutex) return;
  ThreadMutexes& thread = t_mutexes;
  thread.handle = hHandle;
  thread.closed = closed;
  thread.object = mutex->object();
  thread.access = mutex->access();
}

}  // namespace qcompat
