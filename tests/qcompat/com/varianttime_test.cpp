#include <gtest/gtest.h>

#include "qcompat/com/com.h"

namespace {

SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y, st.wMonth = mo, st.wDay = d, st.wHour = h, st.wMinute = mi, st.wSecond = s, st.wMilliseconds = ms;
  return st;
}

struct KnownDate {
  const char* name;
  SYSTEMTIME time;
  double date;
  WORD day_of_week;
};

void PrintTo(const KnownDate& c, std::ostream* os) { *os << c.name; }

class KnownDates : public ::testing::TestWithParam<KnownDate> {};

TEST_P(KnownDates, ConvertBothWays) {
  const KnownDate& k = GetParam();
  SYSTEMTIME in = k.time;
  double date = -1e9;
  ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
  EXPECT_EQ(date, k.date);

  SYSTEMTIME out{};
  ASSERT_TRUE(VariantTimeToSystemTime(k.date, &out));
  EXPECT_EQ(out.wYear, k.time.wYear);
  EXPECT_EQ(out.wMonth, k.time.wMonth);
  EXPECT_EQ(out.wDay, k.time.wDay);
  EXPECT_EQ(out.wHour, k.time.wHour);
  EXPECT_EQ(out.wMinute, k.time.wMinute);
  EXPECT_EQ(out.wSecond, k.time.wSecond);
  EXPECT_EQ(out.wMilliseconds, 0);
  EXPECT_EQ(out.wDayOfWeek, k.day_of_week);
}

INSTANTIATE_TEST_SUITE_P(Calendar, KnownDates, ::testing::Values(
    KnownDate{"Epoch", Time(1899, 12, 30), 0.0, 6},
    KnownDate{"Noon_after_epoch", Time(1899, 12, 31, 12), 1.5, 0},
    KnownDate{"Year_1900", Time(1900, 1, 1), 2.0, 1},
    KnownDate{"Year_2000_noon", Time(2000, 1, 1, 12), 36526.5, 6},
    KnownDate{"Leap_day", Time(2000, 2, 29), 36585.0, 2},
    KnownDate{"Day_before_epoch_6am", Time(1899, 12, 29, 6), -1.25, 5},
    KnownDate{"Year_1800", Time(1800, 1, 1), -36522.0, 3},
    KnownDate{"First_day", Time(100, 1, 1), -657434.0, 5},
    KnownDate{"Last_day", Time(9999, 12, 31), 2958465.0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemTimeToVariantTime, IgnoresMillisecondsAndTheDayOfWeek) {
  SYSTEMTIME st = Time(2000, 1, 1, 12, 0, 0, 999);
  st.wDayOfWeek = 3;
  double date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
  EXPECT_EQ(date, 36526.5);
}

TEST(SystemTimeToVariantTime, RefusesFieldsOutOfRange) {
  for (SYSTEMTIME st : {Time(2001, 13, 1), Time(2001, 0, 1), Time(2001, 1, 0), Time(2001, 2, 29), Time(2001, 4, 31),
                        Time(2001, 1, 1, 24), Time(2001, 1, 1, 0, 60), Time(2001, 1, 1, 0, 0, 60), Time(10000, 1, 1),
                        Time(99, 1, 1)}) {
    double date = 123;
    EXPECT_FALSE(SystemTimeToVariantTime(&st, &date)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
}

TEST(VariantTimeToSystemTime, RoundsToTheSecond) {
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(0.99999999, &st));
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wHour, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(-0.5, &st));  // before the epoch the fraction still counts forward
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 12);
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
}

}  // namespace
