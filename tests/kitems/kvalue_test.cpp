// What a value may be: arguments taken as they are, read through references, refused with a
// description that names the type; and the references a value holds.
#include <gtest/gtest.h>

#include <vector>

#include "kitems_test_support.h"
#include "kvalue.h"
#include "qcompat/com/test_objects.h"

namespace {

using namespace kitemstest;

CComVariant Raw(VARTYPE vt, ULONGLONG bits) {
  CComVariant v;
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

TEST(ValueFromArgument, KeepsEveryScalarTypeBitForBit) {
  CComVariant text(_T("a"));
  text.bstrVal[0] = 0;  // an embedded NUL
  CComVariant dec;
  dec.decVal.Lo64 = 12345;
  dec.decVal.scale = 28;
  dec.decVal.sign = DECIMAL_NEG;
  dec.vt = VT_DECIMAL;
  const std::vector<CComVariant> values = {CComVariant(),
                                           Raw(VT_NULL, 0),
                                           Raw(VT_I1, 0x80),
                                           Raw(VT_I2, 0x8001),
                                           Raw(VT_I4, 0x80000001),
                                           Raw(VT_I8, ~0ULL),
                                           Raw(VT_INT, 5),
                                           Raw(VT_UI1, 0xFF),
                                           Raw(VT_UI2, 0xFFFF),
                                           Raw(VT_UI4, 0xFFFFFFFF),
                                           Raw(VT_UI8, ~0ULL),
                                           Raw(VT_UINT, 9),
                                           Raw(VT_R4, 0x7FC00001),
                                           Raw(VT_R8, ~0ULL),
                                           Raw(VT_CY, 0x8000000000000000ULL),
                                           Raw(VT_DATE, 1),
                                           Raw(VT_BOOL, 0),
                                           Raw(VT_ERROR, 0x80020004),
                                           text,
                                           dec};
  for (const CComVariant& v : values) {
    SCOPED_TRACE(testing::PrintToString(KVarTypeName(v.vt)));
    const CKValue value = CKValue::FromArgument(v, CKValue::FOREIGN_REFUSED);
    EXPECT_TRUE(SameValue(value.Get(), v));
    EXPECT_EQ(value.Object(), nullptr);
  }
}

TEST(ValueFromArgument, StoresAnyTrueAsTheOneTrueValue) {
  const CKValue value = CKValue::FromArgument(Raw(VT_BOOL, 1), CKValue::FOREIGN_REFUSED);
  EXPECT_EQ(value.Get().boolVal, VARIANT_TRUE);
}

TEST(ValueFromArgument, ReadsReferencesOnceOrTwice) {
  LONG n = 42;
  BSTR text = SysAllocString(_T("by reference"));
  CComVariant inner;
  inner.vt = VT_BYREF | VT_I4;
  inner.plVal = &n;
  VARIANT toInt{}, toText{}, toVariant{};
  toInt.vt = VT_BYREF | VT_I4;
  toInt.plVal = &n;
  toText.vt = VT_BYREF | VT_BSTR;
  toText.pbstrVal = &text;
  toVariant.vt = VT_BYREF | VT_VARIANT;
  toVariant.pvarVal = &inner;  // a reference to a VARIANT that holds a reference
  for (const VARIANT* v : {&toInt, &toVariant}) {
    const CKValue value = CKValue::FromArgument(*v, CKValue::FOREIGN_REFUSED);
    ASSERT_EQ(value.Type(), VT_I4);
    EXPECT_EQ(value.Get().lVal, 42);
  }
  const CKValue copied = CKValue::FromArgument(toText, CKValue::FOREIGN_REFUSED);
  ASSERT_EQ(copied.Type(), VT_BSTR);
  EXPECT_NE(copied.Get().bstrVal, text) << "the value owns a copy";
  EXPECT_EQ(Text(copied.Get().bstrVal), _T("by reference"));
  SysFreeString(text);
}

struct Refused {
  const char* what;
  VARTYPE vt;
  LPCWSTR fragment;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.what; }

class ValueRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ValueRefuses, NamingTheTypeAndWhatToStoreInstead) {
  const Refused& c = GetParam();
  VARIANT v{};
  v.vt = c.vt;
  DECIMAL& dec = v.decVal;
  if (c.vt == VT_DECIMAL) {
    dec.scale = 29;
    v.vt = VT_DECIMAL;
  }
  try {
    CKValue::FromArgument(v, CKValue::FOREIGN_REFUSED);
    FAIL() << "accepted";
  } catch (const CQException& exception) {
    SKFailure failure = FailureIn(exception);
    EXPECT_EQ(failure.nCode, KERR_VALUE_TYPE);
    EXPECT_EQ(failure.values[_T("VariantType")], KVarTypeName(c.vt));
    EXPECT_NE(failure.strDescription.find(c.fragment), CQWString::npos)
        << testing::PrintToString(failure.strDescription);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRefuses,
    testing::Values(Refused{"Array", VT_ARRAY | VT_I4,
                            _T("An array (VT_ARRAY | VT_I4) has no XML form; add its elements to a KItemsLib.KEnum")},
                    Refused{"Record", VT_RECORD, _T("cannot hold a value of type VT_RECORD")},
                    Refused{"PlainVariant", VT_VARIANT, _T("type VT_VARIANT")},
                    Refused{"NullReference", VT_BYREF | VT_I4, _T("value of type VT_BYREF | VT_I4 cannot be read")},
                    Refused{"NullObject", VT_DISPATCH, _T("an empty object reference (VT_DISPATCH, Nothing)")},
                    Refused{"BadDecimal", VT_DECIMAL, _T("The DECIMAL value is not valid")},
                    Refused{"UnnamedType", 0x0FFF, _T("VARTYPE 0x0FFF")}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.what; });

TEST(ValueFromArgument, RefusesAnotherComponentsObjectUnlessAskedToKeepIt) {
  comtest::CountingDispatch foreign;
  CComVariant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = &foreign;
  foreign.AddRef();
  ASSERT_EQ(foreign.refs, 2);
  try {
    CKValue::FromArgument(v, CKValue::FOREIGN_REFUSED);
    FAIL() << "accepted";
  } catch (const CQException& exception) {
    EXPECT_NE(FailureIn(exception).strDescription.find(_T("an object of another component (VT_DISPATCH)")),
              CQWString::npos);
  }
  EXPECT_EQ(foreign.refs, 2) << "nothing kept after the refusal";
  {
    const CKValue kept = CKValue::FromArgument(v, CKValue::FOREIGN_KEPT);
    EXPECT_EQ(kept.Type(), VT_DISPATCH);
    EXPECT_EQ(kept.Object(), nullptr);
    EXPECT_EQ(foreign.refs, 3);
    const CKValue copy = kept;
    EXPECT_EQ(foreign.refs, 4);
    CKValue moved = std::move(const_cast<CKValue&>(copy));
    EXPECT_EQ(foreign.refs, 4) << "a move takes no reference";
  }
  EXPECT_EQ(foreign.refs, 2) << "every reference taken was given back";

  CComVariant none;
  none.vt = VT_UNKNOWN;
  none.punkVal = nullptr;
  EXPECT_EQ(CKValue::FromArgument(none, CKValue::FOREIGN_KEPT).Type(), VT_UNKNOWN)
      << "an empty slot of a listener list";
}

TEST(ValueFromArgument, HoldsTheLibrarysObjectsAsDispatchBesideTheirImplementation) {
  const CComPtr<IKItem> item = NewItem();
  CComVariant asUnknown(static_cast<IUnknown*>(item.p));
  const CKValue value = CKValue::FromArgument(asUnknown, CKValue::FOREIGN_REFUSED);
  ASSERT_EQ(value.Type(), VT_DISPATCH);
  ASSERT_NE(value.Object(), nullptr);
  CComPtr<IUnknown> a, b;
  item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  value.Get().pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a, b.p) << "the same object";
}

TEST(VarTypeName, NamesFlagsAndBase) {
  EXPECT_EQ(KVarTypeName(VT_I4), _T("VT_I4"));
  EXPECT_EQ(KVarTypeName(VT_BYREF | VT_VARIANT), _T("VT_BYREF | VT_VARIANT"));
  EXPECT_EQ(KVarTypeName(VT_ARRAY | VT_BYREF | VT_BSTR), _T("VT_ARRAY | VT_BYREF | VT_BSTR"));
  EXPECT_EQ(KVarTypeName(0x0123), _T("VARTYPE 0x0123"));
}

}  // namespace
