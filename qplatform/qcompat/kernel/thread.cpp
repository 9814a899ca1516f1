// Threads on pthreads: CreateThread, ResumeThread, exit codes.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <memory>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/internal/library.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/syncobjects.h"
#include "qcompat/kernel/internal/threadobject.h"

namespace qcompat {
namespace {

thread_local ThreadObject* t_current = nullptr;  // the running thread's object, if CreateThread made it

// FreeLibraryAndExitThread's way back to the thread's start, past the frames of the module it
// lets go, which may be unmapped by then: the module is freed here, in qcompat's own code.
struct ThreadExit {
  std::jmp_buf where;
  HMODULE module = nullptr;
  DWORD code = 0;
};
thread_local ThreadExit* t_exit = nullptr;

// For a thread qcompat did not start: the module goes when the thread's locals are destroyed,
// after its stack has been unwound.
struct ModuleFreedAtThreadExit {
  HMODULE module = nullptr;
  ~ModuleFreedAtThreadExit() {
    if (module) FreeModule(module);
  }
};

struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

void* ThreadRunner(void* raw) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  std::shared_ptr<ThreadObject> thread = std::move(start->thread);
  t_current = thread.get();
  {
    std::unique_lock<std::mutex> hold(KernelLock());
    thread->tid_ = CurrentThreadId();
    thread->state_changed_.notify_all();
    thread->state_changed_.wait(hold, [&] { return thread->suspend_count_ == 0; });
  }
  ThreadExit exit;
  t_exit = &exit;
  DWORD code;
  if (setjmp(exit.where) == 0) {
    code = start->routine(start->parameter);
  } else {
    code = exit.code;
    FreeModule(exit.module);
  }
  t_exit = nullptr;
  // The platform abandons a thread's mutexes before its handle is signalled.
  AbandonOwnedMutexes();
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    thread->exited_ = true;
    thread->exit_code_ = code;
    thread->WakeWaiters();
  }
  t_current = nullptr;
  return nullptr;
}

}  // namespace

ThreadObject::ThreadObject(DWORD suspend_count)
    : LocalWaitable(THREAD_ALL_ACCESS), suspend_count_(suspend_count), exit_code_(STILL_ACTIVE),
      priority_(THREAD_PRIORITY_NORMAL) {}

DWORD ThreadObject::Wait(DWORD dwMilliseconds) {
  LocalWaitable* self = this;
  return WaitLocal(&self, 1, false, dwMilliseconds);
}

DWORD ThreadObject::Acquire(DWORD) { return WAIT_OBJECT_0; }

bool ResolveThread(HANDLE hThread, DWORD needed_access, ThreadTarget& out) {
  if (hThread == GetCurrentThread()) {
    out.current = true;
    out.object = t_current ? t_current->shared_from_this() : nullptr;
    return true;
  }
  out.object = LookupHandleAs<ThreadObject>(hThread, HandleKind::Thread);
  if (!out.object) return false;
  if ((out.object->GrantedAccess() & needed_access) != needed_access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                                       LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                       DWORD dwCreationFlags, LPDWORD lpThreadId) {
  using namespace qcompat;
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>((dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0);
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    SetLastError(Win32ErrorFromErrno(rc));
    return nullptr;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    // Whether the size is a commitment or a reservation, here it is the stack's size.
    const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    const SIZE_T size = std::max<SIZE_T>((dwStackSize + page - 1) / page * page, PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, size);
  }
  auto* start = new StartBlock{thread, lpStartAddress, lpParameter};
  pthread_t id;
  const int rc = pthread_create(&id, &attr, ThreadRunner, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    // EAGAIN from pthread_create means the system's thread resources ran out, not a lock.
    SetLastError(rc == EAGAIN ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : Win32ErrorFromErrno(rc));
    return nullptr;
  }
  DWORD tid;
  {
    std::unique_lock<std::mutex> hold(KernelLock());
    thread->state_changed_.wait(hold, [&] { return thread->tid_ != 0; });
    tid = thread->tid_;
  }
  if (lpThreadId) *lpThreadId = tid;
  return InsertHandle(std::move(thread));
}

QCOMPAT_API VOID WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
  if (qcompat::ThreadExit* exit = qcompat::t_exit) {
    exit->module = hLibModule;
    exit->code = dwExitCode;
    std::longjmp(exit->where, 1);
  }
  thread_local qcompat::ModuleFreedAtThreadExit freed;
  freed.module = hLibModule;
  ::pthread_exit(nullptr);
}

QCOMPAT_API DWORD WINAPI ResumeThread(HANDLE hThread) {
  qcompat::ThreadTarget target;
  if (!qcompat::ResolveThread(hThread, THREAD_SUSPEND_RESUME, target)) return static_cast<DWORD>(-1);
  if (!target.object) return 0;  // the calling thread runs, so it is not suspended
  std::lock_guard<std::mutex> hold(qcompat::KernelLock());
  const DWORD previous = target.object->suspend_count_;
  if (previous > 0 && --target.object->suspend_count_ == 0) target.object->state_changed_.notify_all();
  return previous;
}

QCOMPAT_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  qcompat::ThreadTarget target;
  if (!qcompat::ResolveThread(hThread, THREAD_QUERY_LIMITED_INFORMATION, target)) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!target.object) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::lock_guard<std::mutex> hold(qcompat::KernelLock());
  *lpExitCode = target.object->exit_code_;
  return TRUE;
}

QCOMPAT_API DWORD WINAPI GetThreadId(HANDLE Thread) {
  qcompat::ThreadTarget target;
  if (!qcompat::ResolveThread(Thread, THREAD_QUERY_LIMITED_INFORMATION, target)) return 0;
  if (!target.object) return GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(qcompat::KernelLock());
  return target.object->tid_;
}
