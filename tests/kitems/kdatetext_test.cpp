// Dates in the XML form: calendar text when it reads back to the same bits, the day number
// otherwise; and the readable line of the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "kdatetext.h"

namespace {

std::uint64_t BitsOf(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

TEST(DateText, WritesTheCalendarWhenItIsExact) {
  const struct {
    DATE date;
    LPCWSTR text;
  } cases[] = {
      {0.0, _T("1899-12-30")},
      {45429.0, _T("2024-05-17")},
      {45429.5, _T("2024-05-17T12:00:00")},
      {45351.25, _T("2024-02-29T06:00:00")},
      {-1.25, _T("1899-12-29T06:00:00")},  // before day 0 the fraction still counts forward from midnight
      {-657434.0, _T("0100-01-01")},
      {2958465.0, _T("9999-12-31")},
      {1.0 / 86400, _T("1899-12-30T00:00:01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.text)));
    EXPECT_EQ(KDateText(c.date), c.text);
    DATE back = 1;
    ASSERT_TRUE(KParseDate(c.text, back));
    EXPECT_EQ(BitsOf(back), BitsOf(c.date));
  }
}

TEST(DateText, WritesTheDayNumberWhenTheCalendarWouldNotComeBack) {
  const DATE cases[] = {45429.57326967592,  // 13:45:30.5, a fraction of a second
                        -0.5,               // the same moment as 0.5, written differently
                        -0.0,
                        -657435.0,  // before the year 100
                        3e6,        // after 9999
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (const DATE date : cases) {
    const CQWString text = KDateText(date);
    EXPECT_EQ(text.find(_T('T')), CQWString::npos) << testing::PrintToString(text);
    DATE back = 1;
    ASSERT_TRUE(KParseDate(text, back)) << testing::PrintToString(text);
    EXPECT_EQ(BitsOf(back), BitsOf(date)) << testing::PrintToString(text);
  }
}

TEST(DateText, EveryDateComesBackBitForBit) {
  std::mt19937_64 random(1899);
  std::uniform_real_distribution<double> days(-700000.0, 3000000.0);
  for (int i = 0; i < 20000; ++i) {
    // Whole seconds (mostly written as calendar text) and arbitrary fractions (as numbers).
    const DATE date = i % 2 ? days(random) : std::round(days(random) * 86400) / 86400;
    DATE back = 0;
    ASSERT_TRUE(KParseDate(KDateText(date), back)) << date;
    ASSERT_EQ(BitsOf(back), BitsOf(date)) << testing::PrintToString(KDateText(date));
  }
}

TEST(DateText, RefusesCalendarTextThatNamesNoMoment) {
  for (LPCWSTR text : {_T("2023-02-29"), _T("2024-13-01"), _T("2024-00-10"), _T("2024-04-31"), _T("0099-12-31"),
                       _T("2024-05-17T24:00:00"), _T("2024-05-17T12:60:00"), _T("2024-05-17 12:00:00"), _T("2024-5-17"),
                       _T("2024-05-17T12:00"), _T("")}) {
    DATE date = 0;
    EXPECT_FALSE(KParseDate(text, date)) << testing::PrintToString(CQWString(text));
  }
}

TEST(DateDisplay, RoundsToTheSecondOnOneLine) {
  EXPECT_EQ(KDateDisplay(45429.573263888886), _T("2024-05-17 13:45:30"));
  EXPECT_EQ(KDateDisplay(45429.0), _T("2024-05-17"));
  EXPECT_EQ(KDateDisplay(45429.99999999), _T("2024-05-18")) << "rounding up to midnight carries into the next day";
  EXPECT_EQ(KDateDisplay(std::numeric_limits<double>::quiet_NaN()), _T("NaN"));
}

}  // namespace
