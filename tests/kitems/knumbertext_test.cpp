// Number texts of the XML form: the spelling of each kind, exact round trips of the bits, and the
// texts refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "knumbertext.h"

namespace {

std::uint64_t Bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

std::uint32_t Bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

double Double(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

float Float(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST(RealText, SpellsTheShortestTextAndTheSpecialValues) {
  const struct {
    std::uint64_t bits;
    LPCWSTR text;
  } cases[] = {
      {Bits(0.1), _T("0.1")},
      {Bits(-2.5), _T("-2.5")},
      {Bits(1e300), _T("1e+300")},
      {Bits(-0.0), _T("-0")},
      {Bits(std::numeric_limits<double>::denorm_min()), _T("5e-324")},
      {Bits(std::numeric_limits<double>::infinity()), _T("INF")},
      {Bits(-std::numeric_limits<double>::infinity()), _T("-INF")},
      {0x7FF8000000000000ULL, _T("NaN")},
      {0xFFF8000000000000ULL, _T("NaN(0xFFF8000000000000)")},
      {0x7FF0000000000001ULL, _T("NaN(0x7FF0000000000001)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.text)));
    const double d = Double(c.bits);
    EXPECT_EQ(KDoubleText(d), c.text);
    double back = 0;
    ASSERT_TRUE(KParseDouble(c.text, back));
    EXPECT_EQ(Bits(back), c.bits);
  }
  EXPECT_EQ(KFloatText(0.1f), _T("0.1"));
  EXPECT_EQ(KFloatText(Float(0x7FC00000)), _T("NaN"));
  EXPECT_EQ(KFloatText(Float(0xFFC00001)), _T("NaN(0xFFC00001)"));
}

TEST(RealText, EveryBitPatternComesBack) {
  std::mt19937_64 random(20240517);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double back = 0;
    ASSERT_TRUE(KParseDouble(KDoubleText(Double(bits)), back)) << std::hex << bits;
    ASSERT_EQ(Bits(back), bits) << std::hex << bits;
    const auto bits32 = static_cast<std::uint32_t>(bits);
    float backf = 0;
    ASSERT_TRUE(KParseFloat(KFloatText(Float(bits32)), backf)) << std::hex << bits32;
    ASSERT_EQ(Bits(backf), bits32) << std::hex << bits32;
  }
}

TEST(RealText, RefusesWhatIsNotOneOfItsSpellings) {
  for (LPCWSTR text :
       {_T(""), _T("nan"), _T("inf"), _T("Infinity"), _T("+1"), _T(" 1"), _T("1 "), _T("1e"), _T("0x10"), _T("1,5"),
        _T("NaN(0x7FF800000000000)"), _T("NaN(0x3FF0000000000000)"), _T("1e400"), _T("\u0661")}) {
    double d = 0;
    EXPECT_FALSE(KParseDouble(text, d)) << testing::PrintToString(CQWString(text));
  }
  float f = 0;
  EXPECT_FALSE(KParseFloat(_T("1e39"), f)) << "beyond a float's range";
}

TEST(IntegerText, ReadsTheRangeOfEachWidthExactly) {
  LONGLONG n = 0;
  EXPECT_TRUE(KParseSigned(_T("-9223372036854775808"), INT64_MIN, INT64_MAX, n));
  EXPECT_EQ(n, INT64_MIN);
  EXPECT_FALSE(KParseSigned(_T("9223372036854775808"), INT64_MIN, INT64_MAX, n));
  EXPECT_TRUE(KParseSigned(_T("-128"), -128, 127, n));
  EXPECT_FALSE(KParseSigned(_T("-129"), -128, 127, n));
  EXPECT_TRUE(KParseSigned(_T("007"), -128, 127, n));
  EXPECT_EQ(n, 7);
  for (LPCWSTR text : {_T(""), _T("+1"), _T("1.0"), _T(" 1"), _T("-"), _T("1e2")}) {
    EXPECT_FALSE(KParseSigned(text, INT64_MIN, INT64_MAX, n)) << testing::PrintToString(CQWString(text));
  }
  ULONGLONG u = 0;
  EXPECT_TRUE(KParseUnsigned(_T("18446744073709551615"), UINT64_MAX, u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(KParseUnsigned(_T("-0"), UINT64_MAX, u));
  EXPECT_EQ(KSignedText(INT64_MIN), _T("-9223372036854775808"));
  EXPECT_EQ(KUnsignedText(UINT64_MAX), _T("18446744073709551615"));
}

TEST(CurrencyText, IsTheAmountWithItsDecimalsAndComesBack) {
  const struct {
    LONGLONG int64;
    LPCWSTR text;
  } cases[] = {{0, _T("0")},
               {10000, _T("1")},
               {-123456789, _T("-12345.6789")},
               {5, _T("0.0005")},
               {-25000, _T("-2.5")},
               {INT64_MAX, _T("922337203685477.5807")},
               {INT64_MIN, _T("-922337203685477.5808")}};
  for (const auto& c : cases) {
    CY cy;
    cy.int64 = c.int64;
    EXPECT_EQ(KCurrencyText(cy), c.text);
    CY back;
    back.int64 = 1;
    ASSERT_TRUE(KParseCurrency(c.text, back)) << testing::PrintToString(CQWString(c.text));
    EXPECT_EQ(back.int64, c.int64);
  }
  CY cy;
  for (LPCWSTR text : {_T("922337203685477.5808"), _T("-922337203685477.5809"), _T("1.00001"), _T("1."), _T(".5"),
                       _T("1e3"), _T("")}) {
    EXPECT_FALSE(KParseCurrency(text, cy)) << testing::PrintToString(CQWString(text));
  }
}

DECIMAL Decimal(ULONG hi, ULONGLONG lo, BYTE scale, BYTE sign) {
  DECIMAL dec{};
  dec.Hi32 = hi;
  dec.Lo64 = lo;
  dec.scale = scale;
  dec.sign = sign;
  return dec;
}

TEST(DecimalText, KeepsTheScaleAndTheSignBitForBit) {
  const struct {
    DECIMAL dec;
    LPCWSTR text;
  } cases[] = {{Decimal(0, 12345, 2, 0), _T("123.45")},
               {Decimal(0, 100, 2, 0), _T("1.00")},
               {Decimal(0, 5, 3, DECIMAL_NEG), _T("-0.005")},
               {Decimal(0, 0, 0, DECIMAL_NEG), _T("-0")},
               {Decimal(0, 0, 28, 0), _T("0.0000000000000000000000000000")},
               {Decimal(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 0, 0), _T("79228162514264337593543950335")},
               {Decimal(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 28, DECIMAL_NEG), _T("-7.9228162514264337593543950335")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.text)));
    EXPECT_EQ(KDecimalText(c.dec), c.text);
    DECIMAL back = Decimal(1, 1, 1, 1);
    back.wReserved = VT_DECIMAL;
    ASSERT_TRUE(KParseDecimal(c.text, back));
    EXPECT_EQ(back.wReserved, VT_DECIMAL) << "the place a VARIANT keeps its type is left alone";
    back.wReserved = 0;
    EXPECT_EQ(std::memcmp(&back, &c.dec, sizeof back), 0);
  }
  DECIMAL dec{};
  for (LPCWSTR text : {_T("79228162514264337593543950336"), _T("0.00000000000000000000000000001"), _T("1."), _T("-"),
                       _T("1e2"), _T("+1")}) {
    EXPECT_FALSE(KParseDecimal(text, dec)) << testing::PrintToString(CQWString(text));
  }
}

TEST(ErrorCodeText, IsHexadecimalWithEightDigits) {
  EXPECT_EQ(KErrorCodeText(static_cast<SCODE>(0x80020004)), _T("0x80020004"));
  EXPECT_EQ(KErrorCodeText(0), _T("0x00000000"));
  SCODE scode = 0;
  ASSERT_TRUE(KParseErrorCode(_T("0x80020004"), scode));
  EXPECT_EQ(scode, static_cast<SCODE>(0x80020004));
  ASSERT_TRUE(KParseErrorCode(_T("0X1f"), scode));
  EXPECT_EQ(scode, 0x1F);
  for (LPCWSTR text : {_T("80020004"), _T("0x"), _T("0x123456789"), _T("0xG")}) {
    EXPECT_FALSE(KParseErrorCode(text, scode)) << testing::PrintToString(CQWString(text));
  }
}

}  // namespace
