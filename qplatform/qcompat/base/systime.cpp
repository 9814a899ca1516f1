#include "qcompat/base/systime.h"

#include <chrono>
#include <ctime>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"

namespace {

using namespace std::chrono;

constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr ULONGLONG kTicksPerDay = kTicksPerSecond * 86'400;
// Days from 1601-01-01, where FILETIME counts from, to 1970-01-01, where the calendar below counts.
constexpr long long kDaysFrom1601To1970 = 134'774;
// The largest FILETIME the platform converts (its top bit clear).
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

ULONGLONG Ticks(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

ULONGLONG NowTicks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long sinceEpoch = static_cast<long long>(ts.tv_sec) + kDaysFrom1601To1970 * 86'400;
  return static_cast<ULONGLONG>(sinceEpoch) * kTicksPerSecond + static_cast<ULONGLONG>(ts.tv_nsec / 100);
}

SYSTEMTIME FromBrokenDown(const tm& t, long milliseconds) {
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap second in SYSTEMTIME
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  return st;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

QCOMPAT_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  const FILETIME ft = FromTicks(NowTicks());
  FileTimeToSystemTime(&ft, lpSystemTime);
}

QCOMPAT_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  *lpSystemTime = FromBrokenDown(local, ts.tv_nsec / 1'000'000);
}

QCOMPAT_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  *lpSystemTimeAsFileTime = FromTicks(NowTicks());
}

QCOMPAT_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) return Fail(ERROR_INVALID_PARAMETER);
  const ULONGLONG ticks = Ticks(*lpFileTime);
  if (ticks > kMaxFileTime) return Fail(ERROR_INVALID_PARAMETER);
  const sys_days day{days{static_cast<long long>(ticks / kTicksPerDay) - kDaysFrom1601To1970}};
  const year_month_day date{day};
  const ULONGLONG inDay = ticks % kTicksPerDay;
  const ULONGLONG ms = inDay / 10'000;
  lpSystemTime->wYear = static_cast<WORD>(static_cast<int>(date.year()));
  lpSystemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  lpSystemTime->wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
  lpSystemTime->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  lpSystemTime->wHour = static_cast<WORD>(ms / 3'600'000);
  lpSystemTime->wMinute = static_cast<WORD>(ms / 60'000 % 60);
  lpSystemTime->wSecond = static_cast<WORD>(ms / 1'000 % 60);
  lpSystemTime->wMilliseconds = static_cast<WORD>(ms % 1'000);
  return TRUE;
}

// wDayOfWeek is ignored, as on the platform.
QCOMPAT_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime) return Fail(ERROR_INVALID_PARAMETER);
  const SYSTEMTIME& st = *lpSystemTime;
  const year_month_day date{year{st.wYear}, month{st.wMonth}, day{st.wDay}};
  if (st.wYear < 1601 || st.wYear > 30827 || !date.ok() || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return Fail(ERROR_INVALID_PARAMETER);
  const long long dayNumber = sys_days{date}.time_since_epoch().count() + kDaysFrom1601To1970;
  const ULONGLONG ms = ((static_cast<ULONGLONG>(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1'000 + st.wMilliseconds;
  *lpFileTime = FromTicks(static_cast<ULONGLONG>(dayNumber) * kTicksPerDay + ms * 10'000);
  return TRUE;
}
