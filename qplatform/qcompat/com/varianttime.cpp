// OLE dates from calendar fields and back, on the proleptic Gregorian calendar.
#include "qcompat/com/varianttime.h"

#include <cmath>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (month 1-12).
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, long* y, long* m, long* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

long DaysInMonth(long y, long m) {
  static const long kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const long kEpoch = DaysFromCivil(1899, 12, 30);
constexpr long kFirstYear = 100;
constexpr long kLastYear = 9999;
constexpr long kSecondsPerDay = 86400;

}  // namespace

STDAPI_(INT) SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  // Two-digit years are refused rather than guessed into a century.
  if (st.wYear < kFirstYear || st.wYear > kLastYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
    return FALSE;
  const long days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kEpoch;
  const double fraction = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond) / kSecondsPerDay;
  // Before the epoch the day counts backwards while the time of day still counts forwards.
  *pvtime = days >= 0 ? days + fraction : days - fraction;
  return TRUE;
}

STDAPI_(INT) VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime || !(vtime > -657435.0 && vtime < 2958466.0)) return FALSE;
  const double whole = std::trunc(vtime);
  const double fraction = std::fabs(vtime - whole);
  const long long seconds = static_cast<long long>(whole) * kSecondsPerDay + std::llround(fraction * kSecondsPerDay);
  long long day = seconds / kSecondsPerDay, second = seconds % kSecondsPerDay;
  if (second < 0) second += kSecondsPerDay, --day;
  long y, m, d;
  CivilFromDays(static_cast<long>(day) + kEpoch, &y, &m, &d);
  if (y < kFirstYear || y > kLastYear) return FALSE;
  SYSTEMTIME& st = *lpSystemTime;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>(((day + kEpoch) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(second / 3600);
  st.wMinute = static_cast<WORD>(second / 60 % 60);
  st.wSecond = static_cast<WORD>(second % 60);
  st.wMilliseconds = 0;
  return TRUE;
}
