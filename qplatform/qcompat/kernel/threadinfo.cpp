// What a thread is and how it is seen: ids, priority, name for debuggers, thread locale.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/threadobject.h"

namespace qcompat {
namespace {

thread_local DWORD t_tid = 0;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;  // for threads CreateThread did not make
thread_local LCID t_locale = 0;                         // 0: not set, the user default

// A forked child's thread has another id than the thread that forked.
void ForgetThreadIdAfterFork() { t_tid = 0; }

// The user default locale here: English (United States).
constexpr LCID kUserDefaultLcid = 0x0409;

struct PriorityLevel {
  int priority;
  int nice_offset;  // added to the process's nice value
};
constexpr PriorityLevel kPriorityLevels[] = {
    {THREAD_PRIORITY_IDLE, 19},         {THREAD_PRIORITY_LOWEST, 10},   {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},        {THREAD_PRIORITY_ABOVE_NORMAL, -5}, {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

int ProcessNice() {
  static const int nice = [] {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? value : 0;
  }();
  return nice;
}

// Best effort: raising a thread above the process's nice value needs privileges this process
// may lack, and the platform's value is kept and reported all the same.
void ApplyPriority(DWORD tid, int priority) {
  for (const PriorityLevel& level : kPriorityLevels) {
    if (level.priority == priority) {
      const int nice = std::clamp(ProcessNice() + level.nice_offset, -20, 19);
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
      return;
    }
  }
}

// The kernel keeps 15 bytes of a thread's name; cut at a UTF-8 character boundary.
std::string KernelThreadName(PCWSTR description) {
  std::string name = ToUtf8(description);
  if (name.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace

DWORD CurrentThreadId() {
  if (t_tid == 0) {
    static const bool registered = (pthread_atfork(nullptr, nullptr, ForgetThreadIdAfterFork), true);
    (void)registered;
    t_tid = static_cast<DWORD>(::gettid());
  }
  return t_tid;
}

}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

QCOMPAT_API DWORD WINAPI GetCurrentThreadId(void) { return qcompat::CurrentThreadId(); }

QCOMPAT_API DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

QCOMPAT_API HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

QCOMPAT_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  using namespace qcompat;
  const bool known = std::any_of(std::begin(kPriorityLevels), std::end(kPriorityLevels),
                                 [&](const PriorityLevel& level) { return level.priority == nPriority; });
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadTarget target;
  if (!ResolveThread(hThread, THREAD_SET_LIMITED_INFORMATION, target)) return FALSE;
  if (!target.object) {
    t_priority = nPriority;
    ApplyPriority(CurrentThreadId(), nPriority);
    return TRUE;
  }
  target.object->priority_.store(nPriority, std::memory_order_relaxed);
  // Only while the thread runs: an ended thread's id may already name another thread.
  std::lock_guard<std::mutex> hold(KernelLock());
  if (!target.object->exited_) ApplyPriority(target.object->tid_, nPriority);
  return TRUE;
}

QCOMPAT_API int WINAPI GetThreadPriority(HANDLE hThread) {
  qcompat::ThreadTarget target;
  if (!qcompat::ResolveThread(hThread, THREAD_QUERY_LIMITED_INFORMATION, target)) return THREAD_PRIORITY_ERROR_RETURN;
  return target.object ? target.object->priority_.load(std::memory_order_relaxed) : qcompat::t_priority;
}

QCOMPAT_API HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription) {
  using namespace qcompat;
  if (!lpThreadDescription) return E_INVALIDARG;
  ThreadTarget target;
  if (!ResolveThread(hThread, THREAD_SET_LIMITED_INFORMATION, target)) return HRESULT_FROM_WIN32(GetLastError());
  const std::string name = KernelThreadName(lpThreadDescription);
  DWORD tid = CurrentThreadId();
  std::unique_lock<std::mutex> hold(KernelLock(), std::defer_lock);
  if (target.object) {
    hold.lock();
    if (target.object->exited_) return S_OK;  // nobody can see the name of an ended thread
    tid = target.object->tid_;
  }
  if (tid == CurrentThreadId()) {
    const int rc = pthread_setname_np(pthread_self(), name.c_str());
    return rc == 0 ? S_OK : HRESULT_FROM_WIN32(Win32ErrorFromErrno(rc));
  }
  // Another thread of this process, by its kernel id, while the lock keeps it from ending (see
  // SetThreadPriority).
  std::ofstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  comm << name;
  comm.flush();
  return comm ? S_OK : HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
}

QCOMPAT_API LCID WINAPI GetUserDefaultLCID(void) { return qcompat::kUserDefaultLcid; }

QCOMPAT_API LCID WINAPI GetThreadLocale(void) {
  return qcompat::t_locale ? qcompat::t_locale : qcompat::kUserDefaultLcid;
}

QCOMPAT_API BOOL WINAPI SetThreadLocale(LCID Locale) {
  if (Locale == LOCALE_USER_DEFAULT || Locale == LOCALE_SYSTEM_DEFAULT) Locale = qcompat::kUserDefaultLcid;
  // A locale names a language (primary id not neutral) and a sort order of at most 0xF.
  if (PRIMARYLANGID(static_cast<WORD>(Locale)) == LANG_NEUTRAL || (Locale >> 16) > 0xF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qcompat::t_locale = Locale;
  return TRUE;
}
