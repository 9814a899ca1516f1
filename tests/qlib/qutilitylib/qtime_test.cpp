// CQTime: the day fractions, SYSTEMTIME to OLE date with milliseconds, and the current UTC time.
#include "qlib/qutilitylib/qtime.h"

#include <gtest/gtest.h>

#include "qcom_test_support.h"
#include "qcompat/base/systime.h"

namespace {

using qcomtest::CaughtFrom;
using qcomtest::Child;

constexpr double kMsPerDay = 86400000.0;

SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms, WORD dow = 0) {
  SYSTEMTIME st = {};
  st.wYear = y;
  st.wMonth = mo;
  st.wDayOfWeek = dow;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

TEST(CQTime, DayFractionsAreEachDividedFromTheOneBefore) {
  // Exact comparisons: each constant must be the double that the chain of divisions gives.
  volatile double divisor = 24;  // computed at run time, as a reference the compiler cannot fold
  const double hour = 1.0 / divisor;
  EXPECT_EQ(CQTime::OneHour, hour);
  EXPECT_EQ(CQTime::OneHour, 0.041666666666666664);
  EXPECT_EQ(CQTime::OneMinute, hour / 60);
  EXPECT_EQ(CQTime::OneSecond, hour / 60 / 60);
  EXPECT_EQ(CQTime::OneMillisecond, hour / 60 / 60 / 1000);
}

TEST(CQTime, ATimeoutOfSecondsIsComparedInDays) {
  const double start = CQTime::SystemTimeToVariantTime(At(2024, 2, 29, 23, 59, 58, 0));
  const double later = CQTime::SystemTimeToVariantTime(At(2024, 3, 1, 0, 0, 1, 0));  // 3 s later
  EXPECT_GT(later - start, 2 * CQTime::OneSecond);
  EXPECT_LT(later - start, 4 * CQTime::OneSecond);
}

TEST(CQTimeSystemTimeToVariantTime, AddsTheMillisecondsAndHalfOfOne) {
  struct Case {
    const char* what;
    SYSTEMTIME st;
    double expected;
  } cases[] = {
      {"the epoch", At(1899, 12, 30, 0, 0, 0, 0), 0.5 / kMsPerDay},
      {"a day and a half later", At(1899, 12, 31, 12, 0, 0, 250), 1.5 + 250.5 / kMsPerDay},
      {"last millisecond of a day", At(2000, 1, 1, 23, 59, 59, 999),
       36526 + (86399 * 1000 + 999.5) / kMsPerDay},
      {"day of the week is ignored", At(2000, 1, 1, 0, 0, 0, 0, 5), 36526 + 0.5 / kMsPerDay},
      // Before the epoch the value is negative and its fraction counts forward from the day:
      // the milliseconds go away from zero, or the time would run backwards.
      {"before the epoch", At(1899, 12, 29, 6, 0, 0, 500), -(1.25 + 500.5 / kMsPerDay)},
      {"midnight before the epoch", At(1899, 12, 29, 0, 0, 0, 0), -(1.0 + 0.5 / kMsPerDay)},
      // Milliseconds above 999 are taken as the formula gives them, past the second and the day.
      {"millisecond 1000", At(2020, 1, 1, 23, 59, 59, 1000), 43831 + (86399 * 1000 + 1000.5) / kMsPerDay},
      {"the largest millisecond field", At(2000, 1, 1, 0, 0, 0, 65535), 36526 + 65535.5 / kMsPerDay},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CQTime::SystemTimeToVariantTime(c.st), c.expected) << c.what;
  }
}

TEST(CQTimeSystemTimeToVariantTime, ReadsBackToTheSameMillisecond) {
  // Whatever the milliseconds, the date cut back to milliseconds gives them again.
  for (const WORD ms : {0, 1, 499, 500, 998, 999}) {
    const double date = CQTime::SystemTimeToVariantTime(At(2023, 7, 14, 13, 45, 30, ms));
    const double msOfDay = (date - 45121) * kMsPerDay;
    EXPECT_EQ(static_cast<long long>(msOfDay), (13 * 3600 + 45 * 60 + 30) * 1000LL + ms) << ms;
  }
}

TEST(CQTimeSystemTimeToVariantTime, FieldsOutOfRangeRaiseTimeConversionFailed) {
  struct Case {
    const char* what;
    SYSTEMTIME st;
  } cases[] = {
      {"month 13", At(2020, 13, 1, 0, 0, 0, 0)},
      {"month 0", At(2020, 0, 1, 0, 0, 0, 0)},
      {"day 0", At(2020, 1, 0, 0, 0, 0, 0)},
      {"29 February of a common year", At(2023, 2, 29, 0, 0, 0, 0)},
      {"hour 24", At(2020, 1, 1, 24, 0, 0, 0)},
      {"second 60", At(2020, 1, 1, 0, 0, 60, 0)},
      {"year 10000", At(10000, 1, 1, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const CQException e = CaughtFrom([&] { CQTime::SystemTimeToVariantTime(c.st); });
    const CQXmlNode* failure = e.GetLastEntry(true);
    EXPECT_EQ(Child(failure, _T("description")), _T("Time conversion failed.")) << c.what;
    EXPECT_EQ(Child(failure, _T("errorcode")), _T("2002")) << c.what;
    EXPECT_EQ(Child(failure, _T("sourcefile")), _T("qplatform\\qlib\\qutilitylib\\qtime"));
    EXPECT_EQ(Child(e.GetLastEntry(false), _T("sourcefunction")),
              _T("CQTime::SystemTimeToVariantTime"))
        << c.what;
  }
}

TEST(CQTimeGetUTCTimeAsOleDate, LiesBetweenTwoReadingsOfTheSystemClock) {
  SYSTEMTIME before = {}, after = {};
  GetSystemTime(&before);
  const double now = CQTime::GetUTCTimeAsOleDate();
  GetSystemTime(&after);
  EXPECT_LE(CQTime::SystemTimeToVariantTime(before), now);
  EXPECT_GE(CQTime::SystemTimeToVariantTime(after), now);
}

}  // namespace
