// CQTime: the current UTC time as an OLE date (days since 1899-12-30 00:00, the time of day as
// the fraction), and the day fractions by which a time-out in hours, minutes, seconds or
// milliseconds is compared against a difference of two OLE dates:
//
//   if (CQTime::GetUTCTimeAsOleDate() - dStart > nSeconds * CQTime::OneSecond) ...
//
// Stateless: any thread may call at any time. Failures are CQExceptions (source file
// qplatform\qlib\qutilitylib\qtime).
#pragma once

#include "qcompat/base/base.h"

inline constexpr int QERR_TIME_CONVERSION = 2002;
#define QERR_TIME_CONVERSION_TEXT _T("Time conversion failed.")

class CQTime {
 public:
  CQTime() = delete;

  // Each one from the one before, by a division in double precision. Computed by the compiler,
  // so they hold their values before any code runs, static initialisers of other files included.
  static constexpr double OneHour = 1.0 / 24;
  static constexpr double OneMinute = OneHour / 60;
  static constexpr double OneSecond = OneMinute / 60;
  static constexpr double OneMillisecond = OneSecond / 1000;

  // The system time in UTC, milliseconds included. Passes on a failed conversion.
  static double GetUTCTimeAsOleDate();

  // The OLE date of the calendar fields, year to second, through the platform's conversion (the
  // day of the week is not looked at), plus the milliseconds and half a millisecond, so that a
  // date read back and cut to the millisecond gives the same millisecond. Before 1899-12-30 the
  // fraction of an OLE date counts forward from its day while the value is negative, so there
  // the milliseconds move the value away from zero. Milliseconds above 999 count on past the
  // second, as the formula gives them. Fields the platform refuses raise "Time conversion failed."
  // (2002).
  static double SystemTimeToVariantTime(const SYSTEMTIME& st);
};
