#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qcompat/com/com.h"
#include "qcompat/com/test_objects.h"
#include "qcompat/com/variant_values.h"

using namespace comtest;

namespace {

struct Coercion {
  const char* name;
  Value from;
  VARTYPE to;
  HRESULT hr;
  Value want;  // checked only on success
  USHORT flags = 0;
};

std::ostream& operator<<(std::ostream& os, const Coercion& c) { return os << c.name; }

class VariantChangeTypeTable : public ::testing::TestWithParam<Coercion> {};

TEST_P(VariantChangeTypeTable, ConvertsAsThePlatformDoes) {
  const Coercion& c = GetParam();
  ScopedVariant src(c.from);
  ScopedVariant dest;
  const HRESULT hr = VariantChangeType(dest.get(), src.get(), c.flags, c.to);
  ASSERT_EQ(hr, c.hr) << std::hex << hr;
  if (SUCCEEDED(c.hr))
    ExpectHolds(*dest, c.want);
  else
    EXPECT_EQ(dest->vt, VT_EMPTY) << "a failed conversion leaves the destination as it was";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Real to integer: half to even, range checked after rounding.
INSTANTIATE_TEST_SUITE_P(Rounding, VariantChangeTypeTable, ::testing::Values(
    Coercion{"R8_2_5_to_I4", Real(VT_R8, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
    Coercion{"R8_3_5_to_I4", Real(VT_R8, 3.5), VT_I4, S_OK, Int(VT_I4, 4)},
    Coercion{"R8_minus_2_5_to_I4", Real(VT_R8, -2.5), VT_I4, S_OK, Int(VT_I4, -2)},
    Coercion{"R8_minus_3_5_to_I4", Real(VT_R8, -3.5), VT_I4, S_OK, Int(VT_I4, -4)},
    Coercion{"R8_0_5_to_I2", Real(VT_R8, 0.5), VT_I2, S_OK, Int(VT_I2, 0)},
    Coercion{"R8_2_4999_to_I4", Real(VT_R8, 2.4999), VT_I4, S_OK, Int(VT_I4, 2)},
    Coercion{"R8_2_5001_to_I4", Real(VT_R8, 2.5001), VT_I4, S_OK, Int(VT_I4, 3)},
    Coercion{"R4_1_5_to_UI1", Real(VT_R4, 1.5), VT_UI1, S_OK, UInt(VT_UI1, 2)},
    Coercion{"DATE_1_5_to_I4", Real(VT_DATE, 1.5), VT_I4, S_OK, Int(VT_I4, 2)},
    Coercion{"R8_below_I4_max_rounds_down", Real(VT_R8, 2147483646.5), VT_I4, S_OK, Int(VT_I4, 2147483646)},
    Coercion{"R8_rounding_past_I4_max", Real(VT_R8, 2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
    Coercion{"R8_rounding_to_I4_min", Real(VT_R8, -2147483648.5), VT_I4, S_OK, Int(VT_I4, -2147483647 - 1)},
    Coercion{"R8_minus_0_4_to_UI1", Real(VT_R8, -0.4), VT_UI1, S_OK, UInt(VT_UI1, 0)},
    Coercion{"R8_minus_0_6_to_UI1", Real(VT_R8, -0.6), VT_UI1, DISP_E_OVERFLOW, {}},
    Coercion{"R8_NaN_to_I4", Real(VT_R8, kNaN), VT_I4, DISP_E_OVERFLOW, {}},
    Coercion{"R8_huge_to_I8", Real(VT_R8, 1e300), VT_I8, DISP_E_OVERFLOW, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Integer to integer and to real.
INSTANTIATE_TEST_SUITE_P(Ranges, VariantChangeTypeTable, ::testing::Values(
    Coercion{"I4_255_to_UI1", Int(VT_I4, 255), VT_UI1, S_OK, UInt(VT_UI1, 255)},
    Coercion{"I4_256_to_UI1", Int(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, {}},
    Coercion{"I4_minus_1_to_UI4", Int(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, {}},
    Coercion{"I4_minus_129_to_I1", Int(VT_I4, -129), VT_I1, DISP_E_OVERFLOW, {}},
    Coercion{"I2_minus_128_to_I1", Int(VT_I2, -128), VT_I1, S_OK, Int(VT_I1, -128)},
    Coercion{"I1_minus_1_to_I8", Int(VT_I1, -1), VT_I8, S_OK, Int(VT_I8, -1)},
    Coercion{"UI4_max_to_I4", UInt(VT_UI4, 0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, {}},
    Coercion{"UI4_max_to_I8", UInt(VT_UI4, 0xFFFFFFFFu), VT_I8, S_OK, Int(VT_I8, 4294967295LL)},
    Coercion{"UI8_max_to_I8", UInt(VT_UI8, ~0ull), VT_I8, DISP_E_OVERFLOW, {}},
    Coercion{"I8_minus_1_to_UI8", Int(VT_I8, -1), VT_UI8, DISP_E_OVERFLOW, {}},
    Coercion{"INT_to_UINT", Int(VT_INT, 7), VT_UINT, S_OK, UInt(VT_UINT, 7)},
    Coercion{"I8_to_R8", Int(VT_I8, 1LL << 53), VT_R8, S_OK, Real(VT_R8, 9007199254740992.0)},
    Coercion{"R8_to_R4", Real(VT_R8, 0.5), VT_R4, S_OK, Real(VT_R4, 0.5)},
    Coercion{"R8_beyond_R4", Real(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
    Coercion{"I4_to_DATE", Int(VT_I4, 36526), VT_DATE, S_OK, Real(VT_DATE, 36526.0)},
    Coercion{"R8_beyond_year_9999_to_DATE", Real(VT_R8, 3e6), VT_DATE, DISP_E_OVERFLOW, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Booleans: VARIANT_TRUE is -1; any nonzero number is true.
INSTANTIATE_TEST_SUITE_P(Booleans, VariantChangeTypeTable, ::testing::Values(
    Coercion{"true_to_I2", Bool(true), VT_I2, S_OK, Int(VT_I2, -1)},
    Coercion{"true_to_UI1_fills_the_byte", Bool(true), VT_UI1, S_OK, UInt(VT_UI1, 255)},
    Coercion{"false_to_UI4", Bool(false), VT_UI4, S_OK, UInt(VT_UI4, 0)},
    Coercion{"true_to_R8", Bool(true), VT_R8, S_OK, Real(VT_R8, -1.0)},
    Coercion{"I4_0_to_BOOL", Int(VT_I4, 0), VT_BOOL, S_OK, Bool(false)},
    Coercion{"I4_minus_7_to_BOOL", Int(VT_I4, -7), VT_BOOL, S_OK, Bool(true)},
    Coercion{"R8_0_1_to_BOOL", Real(VT_R8, 0.1), VT_BOOL, S_OK, Bool(true)},
    Coercion{"true_to_BSTR", Bool(true), VT_BSTR, S_OK, Text(u"-1")},
    Coercion{"false_to_BSTR", Bool(false), VT_BSTR, S_OK, Text(u"0")},
    Coercion{"true_to_BSTR_alpha", Bool(true), VT_BSTR, S_OK, Text(u"True"), VARIANT_ALPHABOOL},
    Coercion{"false_to_BSTR_alpha", Bool(false), VT_BSTR, S_OK, Text(u"False"), VARIANT_ALPHABOOL},
    Coercion{"true_to_BSTR_local", Bool(true), VT_BSTR, S_OK, Text(u"True"), VARIANT_LOCALBOOL},
    Coercion{"text_true_to_BOOL", Text(u"true"), VT_BOOL, S_OK, Bool(true)},
    Coercion{"text_FALSE_to_BOOL", Text(u"FALSE"), VT_BOOL, S_OK, Bool(false)},
    Coercion{"text_number_to_BOOL", Text(u"0.25"), VT_BOOL, S_OK, Bool(true)},
    Coercion{"text_zero_to_BOOL", Text(u"0"), VT_BOOL, S_OK, Bool(false)},
    Coercion{"text_yes_to_BOOL", Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text to number: blanks around allowed, the value rounded and range checked like a number.
INSTANTIATE_TEST_SUITE_P(TextToNumber, VariantChangeTypeTable, ::testing::Values(
    Coercion{"blanks_around", Text(u"  42 "), VT_I4, S_OK, Int(VT_I4, 42)},
    Coercion{"negative", Text(u"-17"), VT_I2, S_OK, Int(VT_I2, -17)},
    Coercion{"explicit_plus", Text(u"+5"), VT_UI1, S_OK, UInt(VT_UI1, 5)},
    Coercion{"half_to_even_down", Text(u"2.5"), VT_I4, S_OK, Int(VT_I4, 2)},
    Coercion{"half_to_even_up", Text(u"3.5"), VT_I4, S_OK, Int(VT_I4, 4)},
    Coercion{"just_above_half", Text(u"2.500001"), VT_I4, S_OK, Int(VT_I4, 3)},
    Coercion{"fraction_only", Text(u".75"), VT_I4, S_OK, Int(VT_I4, 1)},
    Coercion{"exponent", Text(u"1.5e3"), VT_I4, S_OK, Int(VT_I4, 1500)},
    Coercion{"grouped_digits", Text(u"1,000"), VT_I4, S_OK, Int(VT_I4, 1000)},
    Coercion{"UI8_max_exactly", Text(u"18446744073709551615"), VT_UI8, S_OK, UInt(VT_UI8, ~0ull)},
    Coercion{"I8_min_exactly", Text(u"-9223372036854775808"), VT_I8, S_OK, Int(VT_I8, INT64_MIN)},
    Coercion{"past_UI8_max", Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
    // Plain integers up to 18 digits are read at once, longer ones digit by digit: both sides.
    Coercion{"eighteen_digits", Text(u"\t-999999999999999999\r\n"), VT_I8, S_OK, Int(VT_I8, -999999999999999999LL)},
    Coercion{"nineteen_digits", Text(u" 1000000000000000000 "), VT_I8, S_OK, Int(VT_I8, 1000000000000000000LL)},
    Coercion{"leading_zeros_past_eighteen", Text(u"0000000000000000000042"), VT_I1, S_OK, Int(VT_I1, 42)},
    Coercion{"sign_without_digits", Text(u"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"plain_past_I2_max", Text(u"32768"), VT_I2, DISP_E_OVERFLOW, {}},
    Coercion{"past_I4_max", Text(u"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
    Coercion{"past_UI1_max", Text(u"256"), VT_UI1, DISP_E_OVERFLOW, {}},
    Coercion{"negative_to_unsigned", Text(u"-1"), VT_UI2, DISP_E_OVERFLOW, {}},
    Coercion{"many_digits", Text(u"1e50"), VT_I8, DISP_E_OVERFLOW, {}},
    Coercion{"real", Text(u"0.1"), VT_R8, S_OK, Real(VT_R8, 0.1)},
    Coercion{"real_beyond_double", Text(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
    Coercion{"real_beyond_float", Text(u"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
    Coercion{"tiny_real_is_zero", Text(u"1e-400"), VT_R8, S_OK, Real(VT_R8, 0.0)},
    Coercion{"empty_text", Text(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"blanks_only", Text(u"   "), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"letters", Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"trailing_letters", Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"blank_inside", Text(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"exponent_without_digits", Text(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    Coercion{"leading_group_separator", Text(u",5"), VT_I4, DISP_E_TYPEMISMATCH, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Number to text: the shortest form, 15 significant digits for doubles and 7 for floats.
INSTANTIATE_TEST_SUITE_P(NumberToText, VariantChangeTypeTable, ::testing::Values(
    Coercion{"I4", Int(VT_I4, -42), VT_BSTR, S_OK, Text(u"-42")},
    Coercion{"I1", Int(VT_I1, -5), VT_BSTR, S_OK, Text(u"-5")},
    Coercion{"I8_min", Int(VT_I8, INT64_MIN), VT_BSTR, S_OK, Text(u"-9223372036854775808")},
    Coercion{"UI8_max", UInt(VT_UI8, ~0ull), VT_BSTR, S_OK, Text(u"18446744073709551615")},
    Coercion{"R8_tenth", Real(VT_R8, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
    Coercion{"R8_third", Real(VT_R8, 1.0 / 3), VT_BSTR, S_OK, Text(u"0.333333333333333")},
    Coercion{"R8_whole", Real(VT_R8, 100000000000000.0), VT_BSTR, S_OK, Text(u"100000000000000")},
    Coercion{"R8_large", Real(VT_R8, 1e20), VT_BSTR, S_OK, Text(u"1E+20")},
    Coercion{"R8_rounded_to_15_digits", Real(VT_R8, 123456789012345678.0), VT_BSTR, S_OK, Text(u"1.23456789012346E+17")},
    Coercion{"R8_small", Real(VT_R8, 0.00001), VT_BSTR, S_OK, Text(u"1E-05")},
    Coercion{"R8_negative", Real(VT_R8, -2.5), VT_BSTR, S_OK, Text(u"-2.5")},
    Coercion{"R8_negative_zero", Real(VT_R8, -0.0), VT_BSTR, S_OK, Text(u"0")},
    Coercion{"R4_tenth", Real(VT_R4, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
    Coercion{"R4_pi", Real(VT_R4, 3.14159265358979), VT_BSTR, S_OK, Text(u"3.141593")},
    Coercion{"EMPTY", Empty(), VT_BSTR, S_OK, Text(u"")}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty, null and error values.
INSTANTIATE_TEST_SUITE_P(SpecialValues, VariantChangeTypeTable, ::testing::Values(
    Coercion{"EMPTY_to_I4", Empty(), VT_I4, S_OK, Int(VT_I4, 0)},
    Coercion{"EMPTY_to_BOOL", Empty(), VT_BOOL, S_OK, Bool(false)},
    Coercion{"EMPTY_to_R8", Empty(), VT_R8, S_OK, Real(VT_R8, 0.0)},
    Coercion{"EMPTY_to_NULL", Empty(), VT_NULL, S_OK, Null()},
    Coercion{"NULL_to_EMPTY", Null(), VT_EMPTY, S_OK, Empty()},
    Coercion{"NULL_to_NULL", Null(), VT_NULL, S_OK, Null()},
    Coercion{"NULL_to_I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"NULL_to_BSTR", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    Coercion{"NULL_to_BOOL", Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    Coercion{"I4_to_NULL", Int(VT_I4, 1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
    Coercion{"I4_to_EMPTY", Int(VT_I4, 1), VT_EMPTY, S_OK, Empty()},
    Coercion{"ERROR_to_ERROR", Error(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, Error(DISP_E_PARAMNOTFOUND)},
    Coercion{"ERROR_to_I4", Error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Coercion{"ERROR_to_BSTR", Error(DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    Coercion{"I4_to_ERROR", Int(VT_I4, 1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    Coercion{"I4_to_DISPATCH", Int(VT_I4, 1), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
    Coercion{"BSTR_to_UNKNOWN", Text(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
    Coercion{"to_invalid_type", Int(VT_I4, 1), 15, DISP_E_BADVARTYPE, {}},
    Coercion{"from_invalid_type", Value{15}, VT_I4, DISP_E_BADVARTYPE, {}},
    Coercion{"to_by_reference_type", Int(VT_I4, 1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, {}},
    Coercion{"to_bare_VARIANT", Int(VT_I4, 1), VT_VARIANT, DISP_E_BADVARTYPE, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantChangeType, ConvertsInPlaceFreeingTheOldValue) {
  ScopedVariant v(Text(u" 42"));
  ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I4), S_OK);
  ExpectHolds(*v, Int(VT_I4, 42));  // the BSTR was freed (the leak checker sees it otherwise)
  ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_BSTR), S_OK);
  ExpectHolds(*v, Text(u"42"));
}

TEST(VariantChangeType, FailedInPlaceConversionKeepsTheSource) {
  ScopedVariant v(Text(u"not a number"));
  EXPECT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
  ExpectHolds(*v, Text(u"not a number"));
}

// A plain integer in text is stored straight into the destination: in place, a value out of
// range must still leave the text, and one in range must replace (and free) it.
TEST(VariantChangeType, PlainIntegerTextInPlaceKeepsTheSourceOnOverflowAndReplacesItOtherwise) {
  ScopedVariant v(Text(u" 300 "));
  EXPECT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I1), DISP_E_OVERFLOW);
  ExpectHolds(*v, Text(u" 300 "));
  ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I2), S_OK);
  ExpectHolds(*v, Int(VT_I2, 300));
  ScopedVariant dest(Text(u"old"));
  ScopedVariant src(Text(u"-5"));
  ASSERT_EQ(VariantChangeType(dest.get(), src.get(), 0, VT_I8), S_OK);
  ExpectHolds(*dest, Int(VT_I8, -5));
}

TEST(VariantChangeType, ClearsTheOldDestinationValue) {
  ScopedVariant src(Int(VT_I4, 7));
  ScopedVariant dest(Text(u"old"));
  ASSERT_EQ(VariantChangeType(dest.get(), src.get(), 0, VT_R8), S_OK);
  ExpectHolds(*dest, Real(VT_R8, 7.0));
}

TEST(VariantChangeType, ReadsThroughAReference) {
  LONG value = 3;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &value;
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &ref, 0, VT_BSTR), S_OK);
  ExpectHolds(*dest, Text(u"3"));
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I2), S_OK);  // in place: the reference becomes a value
  ExpectHolds(ref, Int(VT_I2, 3));
}

TEST(VariantChangeType, ReadsThroughAVariantHoldingAReference) {
  SHORT value = -4;
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_I2 | VT_BYREF;
  inner.piVal = &value;
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_VARIANT | VT_BYREF;
  outer.pvarVal = &inner;
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &outer, 0, VT_I4), S_OK);
  ExpectHolds(*dest, Int(VT_I4, -4));
}

TEST(VariantChangeType, SameTypeIsAnIndependentCopy) {
  ScopedVariant src(Text(u"abc"));
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), src.get(), 0, VT_BSTR), S_OK);
  EXPECT_NE(dest->bstrVal, src->bstrVal);
  ExpectHolds(*dest, Text(u"abc"));
}

// Objects convert to values through their default member.
class ObjectCoercion : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(object.refs, 1) << "every reference taken was released"; }

  VARIANT Holding(IDispatch* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = p;
    p->AddRef();
    return v;
  }

  CountingDispatch object;
};

TEST_F(ObjectCoercion, ValueComesFromTheDefaultMember) {
  object.value.vt = VT_I4;
  object.value.lVal = 42;
  VARIANT src = Holding(&object);
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &src, 0, VT_BSTR), S_OK);
  ExpectHolds(*dest, Text(u"42"));
  EXPECT_EQ(object.last_dispid, DISPID_VALUE);
  EXPECT_EQ(object.last_flags, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  EXPECT_EQ(object.last_arg_count, 0u);
  VariantClear(&src);
}

TEST_F(ObjectCoercion, DefaultMemberValueIsCoercedWithTheUsualRules) {
  object.value = Make(Text(u"2.5"));
  VARIANT src = Holding(&object);
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &src, 0, VT_I4), S_OK);
  ExpectHolds(*dest, Int(VT_I4, 2));
  VariantClear(&src);
}

TEST_F(ObjectCoercion, NoValuePropertyFlagRefusesObjects) {
  object.value.vt = VT_I4;
  VARIANT src = Holding(&object);
  ScopedVariant dest;
  EXPECT_EQ(VariantChangeType(dest.get(), &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.invocations, 0);
  VariantClear(&src);
}

TEST_F(ObjectCoercion, ObjectWithoutDefaultMemberIsATypeMismatch) {
  object.invoke_result = DISP_E_MEMBERNOTFOUND;
  VARIANT src = Holding(&object);
  ScopedVariant dest;
  EXPECT_EQ(VariantChangeType(dest.get(), &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&src);
}

TEST_F(ObjectCoercion, InPlaceConversionReleasesTheObject) {
  object.value.vt = VT_BOOL;
  object.value.boolVal = VARIANT_TRUE;
  VARIANT v = Holding(&object);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  ExpectHolds(v, Int(VT_I4, -1));
}

TEST_F(ObjectCoercion, DispatchToUnknownQueriesTheInterface) {
  VARIANT src = Holding(&object);
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dest->punkVal, static_cast<IUnknown*>(static_cast<IDispatch*>(&object)));
  EXPECT_EQ(object.refs, 3);
  VariantClear(&src);
}

TEST_F(ObjectCoercion, UnknownToDispatchQueriesTheInterface) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = static_cast<IDispatch*>(&object);
  object.AddRef();
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &src, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(dest->pdispVal, static_cast<IDispatch*>(&object));
  VariantClear(&src);
}

TEST(VariantChangeType, UnknownWithoutDispatchIsRefused) {
  CountingUnknown plain;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = &plain;
  plain.AddRef();
  ScopedVariant dest;
  EXPECT_EQ(VariantChangeType(dest.get(), &src, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(VariantChangeType(dest.get(), &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&src);
  EXPECT_EQ(plain.refs, 1);
}

TEST(VariantChangeType, NullObjectsConvertBetweenObjectTypes) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_DISPATCH;
  src.pdispVal = nullptr;
  ScopedVariant dest;
  ASSERT_EQ(VariantChangeType(dest.get(), &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dest->punkVal, nullptr);
  EXPECT_EQ(VariantChangeType(dest.get(), &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

}  // namespace
