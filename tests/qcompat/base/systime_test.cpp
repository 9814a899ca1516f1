#include <gtest/gtest.h>

#include <vector>

#include "qcompat/base/base.h"

namespace {

ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME FileTime(ULONGLONG t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
         a.wMilliseconds == b.wMilliseconds;
}

struct KnownTime {
  ULONGLONG ticks;
  SYSTEMTIME st;  // year, month, day of week (0 = Sunday), day, hour, minute, second, ms
};

TEST(SystemTime, KnownInstantsConvertBothWays) {
  const std::vector<KnownTime> cases = {
      {0x0ull, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {0x14f6598c43fa710ull, {1900, 3, 4, 1, 0, 0, 0, 1}},
      {0x19db1ded53e8000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {0x1bf82b162c9fc50ull, {2000, 2, 2, 29, 12, 34, 56, 789}},
      {0x1db5be019ba18f0ull, {2024, 12, 2, 31, 23, 59, 59, 999}},
  };
  for (const KnownTime& c : cases) {
    SCOPED_TRACE(c.st.wYear);
    const FILETIME ft = FileTime(c.ticks);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_TRUE(SameFields(st, c.st)) << st.wYear << '-' << st.wMonth << '-' << st.wDay << " dow " << st.wDayOfWeek
                                      << ' ' << st.wHour << ':' << st.wMinute << ':' << st.wSecond << '.'
                                      << st.wMilliseconds;
    SYSTEMTIME anyWeekday = c.st;
    anyWeekday.wDayOfWeek = 6;  // ignored on the way in
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&anyWeekday, &back));
    EXPECT_EQ(Ticks(back), c.ticks);
  }
}

TEST(SystemTime, SubMillisecondTicksAreTruncated) {
  const FILETIME ft = FileTime(0x19db1ded53e8000ull + 12'345);  // 1.2345 ms after 1970
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wMilliseconds, 1);
}

TEST(SystemTime, InvalidValuesAreRefused) {
  const std::vector<SYSTEMTIME> invalid = {
      {2023, 13, 0, 1, 0, 0, 0, 0}, {2023, 0, 0, 1, 0, 0, 0, 0},    {2023, 2, 0, 29, 0, 0, 0, 0},
      {2023, 4, 0, 31, 0, 0, 0, 0}, {2023, 1, 0, 0, 0, 0, 0, 0},    {2023, 1, 0, 1, 24, 0, 0, 0},
      {2023, 1, 0, 1, 0, 60, 0, 0}, {2023, 1, 0, 1, 0, 0, 60, 0},   {2023, 1, 0, 1, 0, 0, 0, 1000},
      {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(testing::Message() << st.wYear << '-' << st.wMonth << '-' << st.wDay << ' ' << st.wHour << ':'
                                    << st.wMinute << ':' << st.wSecond << '.' << st.wMilliseconds);
    FILETIME ft{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  const SYSTEMTIME leapDay{2024, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &ft));

  const FILETIME topBit = FileTime(0x8000000000000000ull);
  SYSTEMTIME st{};
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(FileTimeToSystemTime(&topBit, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SystemTime, CurrentTimeAgreesBetweenTheTwoForms) {
  FILETIME before{}, after{};
  SYSTEMTIME now{};
  GetSystemTimeAsFileTime(&before);
  GetSystemTime(&now);
  GetSystemTimeAsFileTime(&after);
  FILETIME fromFields{};
  ASSERT_TRUE(SystemTimeToFileTime(&now, &fromFields));
  EXPECT_GE(Ticks(fromFields), Ticks(before) - Ticks(before) % 10'000) << "milliseconds truncate";
  EXPECT_LE(Ticks(fromFields), Ticks(after));
  SYSTEMTIME again{};
  ASSERT_TRUE(FileTimeToSystemTime(&fromFields, &again));
  EXPECT_TRUE(SameFields(again, now)) << "day of week included";
  EXPECT_GE(now.wYear, 2024);
}

TEST(SystemTime, LocalTimeIsAValidCalendarTime) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&local, &ft)) << "every field in range";
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_TRUE(SameFields(back, local)) << "day of week agrees with the date";
}

}  // namespace
