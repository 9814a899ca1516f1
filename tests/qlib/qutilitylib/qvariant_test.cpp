// CQVariant: which types count as integers and objects, and the integer read out of each.
#include "qlib/qutilitylib/qvariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "qcom_test_support.h"

namespace {

using qcomtest::CaughtFrom;
using qcomtest::Child;

VARIANT Make(VARTYPE vt, ULONGLONG bits) {
  VARIANT var;
  VariantInit(&var);
  var.vt = vt;
  var.ullVal = bits;
  return var;
}

TEST(CQVariantToInt, ExtendsEachIntegerTypeByItsSign) {
  struct Case {
    VARTYPE vt;
    ULONGLONG bits;  // the value slot; only the type's width of it is read
    LONGLONG expected;
  } cases[] = {
      {VT_I1, 0xFF, -1},
      {VT_I1, 0x7F, 127},
      {VT_UI1, 0xFF, 255},
      {VT_I2, 0x8000, -32768},
      {VT_UI2, 0xFFFF, 65535},
      {VT_I4, static_cast<ULONG>(-5), -5},
      {VT_INT, 0x80000000u, std::numeric_limits<std::int32_t>::min()},
      {VT_UI4, 0xFFFFFFFFu, 4294967295LL},
      {VT_UINT, 0x80000000u, 2147483648LL},
      {VT_I8, static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::min()),
       std::numeric_limits<LONGLONG>::min()},
      {VT_UI8, std::numeric_limits<ULONGLONG>::max(), -1},
      {VT_UI8, 0x7FFFFFFFFFFFFFFFull, std::numeric_limits<LONGLONG>::max()},
      // Bits above the type's width are not part of the value.
      {VT_UI1, 0xFFFFFFFFFFFFFF01ull, 1},
      {VT_I4, 0xFFFFFFFF00000007ull, 7},
  };
  for (const Case& c : cases) {
    const VARIANT var = Make(c.vt, c.bits);
    EXPECT_EQ(CQVariant::ToInt(var), c.expected) << "vt " << c.vt << " bits " << c.bits;
  }
}

TEST(CQVariantToInt, RefusesEveryOtherTypeWithoutConverting) {
  const VARTYPE refused[] = {VT_EMPTY, VT_NULL, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL,
                             VT_ERROR, VT_DECIMAL, VT_BYREF | VT_I4, VT_ARRAY | VT_I4,
                             VT_BYREF | VT_UI8};
  for (const VARTYPE vt : refused) {
    const VARIANT var = Make(vt, 1);
    const CQException e = CaughtFrom([&] { CQVariant::ToInt(var); });
    // The refusal, then the frame of the guard it passed on its way out.
    const CQXmlNode* failure = e.GetLastEntry(true);
    EXPECT_EQ(Child(failure, _T("description")), _T("Invalid function parameter.")) << vt;
    EXPECT_EQ(Child(failure, _T("errorcode")), _T("1010")) << vt;
    EXPECT_EQ(Child(failure, _T("sourcefile")), _T("qplatform\\qlib\\qutilitylib\\qvariant"));
    const CQXmlNode* frame = e.GetLastEntry(false);
    EXPECT_EQ(Child(frame, _T("errorcode")), _T("1005")) << vt;
    EXPECT_EQ(Child(frame, _T("sourcefunction")), _T("CQVariant::ToInt")) << vt;
  }
}

TEST(CQVariantToInt, ABstrOfDigitsIsRefused) {
  CQVariant var;
  var.vt = VT_BSTR;
  var.bstrVal = SysAllocString(_T("42"));
  const CQException e = CaughtFrom([&] { var.ToInt(); });
  EXPECT_EQ(Child(e.GetLastEntry(true), _T("errorcode")), _T("1010"));
}

TEST(CQVariantIsInteger, IsTrueForExactlyTheTenIntegerTypes) {
  for (VARTYPE vt = 0; vt <= VT_VERSIONED_STREAM; ++vt) {
    const bool expected = vt == VT_I2 || vt == VT_I4 || (vt >= VT_I1 && vt <= VT_UINT);
    EXPECT_EQ(CQVariant::IsInteger(Make(vt, 0)), expected) << "vt " << vt;
    // By reference or as an array it is no integer.
    EXPECT_FALSE(CQVariant::IsInteger(Make(static_cast<VARTYPE>(vt | VT_BYREF), 0))) << vt;
    EXPECT_FALSE(CQVariant::IsInteger(Make(static_cast<VARTYPE>(vt | VT_ARRAY), 0))) << vt;
  }
}

TEST(CQVariantIsObject, NeedsAnInterfaceTypeAndAPointer) {
  static int nSomething = 0;
  const ULONGLONG pointer = reinterpret_cast<std::uintptr_t>(&nSomething);
  struct Case {
    VARTYPE vt;
    ULONGLONG bits;
    bool expected;
  } cases[] = {
      {VT_DISPATCH, pointer, true},
      {VT_UNKNOWN, pointer, true},
      {VT_DISPATCH, 0, false},
      {VT_UNKNOWN, 0, false},
      {VT_BYREF | VT_DISPATCH, pointer, false},
      {VT_BYREF | VT_UNKNOWN, pointer, false},
      {VT_ARRAY | VT_DISPATCH, pointer, false},
      {VT_BSTR, pointer, false},
      {VT_I8, pointer, false},
      {VT_EMPTY, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CQVariant::IsObject(Make(c.vt, c.bits)), c.expected) << "vt " << c.vt;
  }
}

TEST(CQVariant, StartsEmptyAndAsksAboutItself) {
  CQVariant var;
  EXPECT_EQ(var.vt, VT_EMPTY);
  EXPECT_FALSE(var.IsObject());
  var.vt = VT_I2;
  var.iVal = -300;
  EXPECT_TRUE(CQVariant::IsInteger(var));
  EXPECT_EQ(var.ToInt(), -300);
}

TEST(CQVariant, MovingHandsTheValueOverWithoutCopyingIt) {
  CQVariant source;
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(_T("moved"));
  const BSTR bstrText = source.bstrVal;

  CQVariant moved(std::move(source));
  EXPECT_EQ(source.vt, VT_EMPTY);
  ASSERT_EQ(moved.vt, VT_BSTR);
  EXPECT_EQ(moved.bstrVal, bstrText) << "the same string, not a copy";

  // Assigning over a value clears it first; each string is freed exactly once.
  CQVariant target;
  target.vt = VT_BSTR;
  target.bstrVal = SysAllocString(_T("replaced"));
  target = std::move(moved);
  EXPECT_EQ(moved.vt, VT_EMPTY);
  EXPECT_EQ(target.bstrVal, bstrText);
}

}  // namespace
