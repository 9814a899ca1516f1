// Critical sections: a recursive pthread mutex built in place inside the caller's
// CRITICAL_SECTION, so that one costs no allocation and cannot fail for want of memory.
#include <pthread.h>

#include <new>

#include "qcompat/base/debugassert.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/kernel.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION), "the mutex lives inside the critical section");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->Opaque)); }

int Initialise(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(new (cs->Opaque) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

}  // namespace

QCOMPAT_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  Initialise(lpCriticalSection);  // a recursive mutex needs no resources; this cannot fail
}

QCOMPAT_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
  const int rc = Initialise(lpCriticalSection);
  if (rc == 0) return TRUE;
  SetLastError(qcompat::Win32ErrorFromErrno(rc));
  return FALSE;
}

QCOMPAT_API BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount,
                                                    DWORD Flags) {
  if (Flags & ~DWORD{CRITICAL_SECTION_NO_DEBUG_INFO}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return InitializeCriticalSectionAndSpinCount(lpCriticalSection, dwSpinCount);
}

QCOMPAT_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(MutexOf(lpCriticalSection));
}

QCOMPAT_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return pthread_mutex_trylock(MutexOf(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

// Only the thread that holds the critical section leaves it; the recursive mutex refuses any other.
QCOMPAT_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  const int rc = pthread_mutex_unlock(MutexOf(lpCriticalSection));
  QCOMPAT_DEBUG_ASSERT(rc == 0);
}

QCOMPAT_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(MutexOf(lpCriticalSection));
}
