// The system's clocks: tick counts and the performance counter.
#include <ctime>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"

namespace {

ULONGLONG Nanoseconds(clockid_t clock) {
  timespec now;
  ::clock_gettime(clock, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(now.tv_nsec);
}

}  // namespace

// CLOCK_BOOTTIME keeps counting while the machine sleeps, as the platform's tick count does.
QCOMPAT_API ULONGLONG WINAPI GetTickCount64(void) { return Nanoseconds(CLOCK_BOOTTIME) / 1000000ull; }

QCOMPAT_API DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

QCOMPAT_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(Nanoseconds(CLOCK_MONOTONIC));
  return TRUE;
}

QCOMPAT_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = 1000000000;
  return TRUE;
}
