// The XML form end to end through the objects: every kind of value and nesting saved, loaded into
// a new object and saved again; the exact text of a small item; the depth the form can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kitems_test_support.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

class XmlForm : public testsupport::StateTest {};

CComVariant Of(VARTYPE vt, ULONGLONG bits) {
  CComVariant v;
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

CComVariant Real(double d) {
  CComVariant v;
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

CComVariant Bits(VARTYPE vt, ULONGLONG bits) { return Of(vt, bits); }

CComVariant Text(const CQWString& text) {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

CComVariant Decimal(ULONG hi, ULONGLONG lo, BYTE scale, BYTE sign) {
  CComVariant v;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  v.decVal.scale = scale;
  v.decVal.sign = sign;
  v.vt = VT_DECIMAL;
  return v;
}

CComVariant Object(IDispatch* p) { return CComVariant(static_cast<IUnknown*>(p)); }

struct SKNamed {
  LPCWSTR pszName;
  CComVariant value;
};

// One value of every type the form holds, the awkward ones among them.
std::vector<SKNamed> EveryKindOfValue() {
  CQWString awkward = _T("<tag attr=\"v\"> & 'q' \u00e4\u20ac\U0001F600 \t\n\r end");
  awkward += CQWString(1, 0);                       // an embedded NUL
  awkward += CQWString(1, static_cast<WCHAR>(0xD800));  // a lone high surrogate
  awkward += _T("x");
  awkward += CQWString(1, static_cast<WCHAR>(0xDC00));  // a lone low surrogate
  awkward += CQWString(1, static_cast<WCHAR>(0x1));
  awkward += CQWString(1, static_cast<WCHAR>(0xFFFF));
  CComVariant cy;
  cy.vt = VT_CY;
  cy.cyVal.int64 = -123456789;  // -12345.6789
  CComVariant date;
  date.vt = VT_DATE;
  date.date = 45429.57326967592;  // 2024-05-17 13:45:30.5: written as its day number
  CComVariant midday;
  midday.vt = VT_DATE;
  midday.date = 45429.5;
  CComVariant error;
  error.vt = VT_ERROR;
  error.scode = DISP_E_PARAMNOTFOUND;
  CComVariant null;
  null.vt = VT_NULL;
  return {
      {_T("Empty"), CComVariant()},
      {_T("Null"), null},
      {_T("I1"), Bits(VT_I1, 0x80)},
      {_T("I2"), Bits(VT_I2, 0x8000)},
      {_T("I4"), Bits(VT_I4, 0x80000000)},
      {_T("I8"), Bits(VT_I8, 0x8000000000000000ULL)},
      {_T("Int"), Bits(VT_INT, 0xFFFFFFFF)},
      {_T("UI1"), Bits(VT_UI1, 0xFF)},
      {_T("UI2"), Bits(VT_UI2, 0xFFFF)},
      {_T("UI4"), Bits(VT_UI4, 0xFFFFFFFF)},
      {_T("UI8"), Bits(VT_UI8, 0xFFFFFFFFFFFFFFFFULL)},
      {_T("UInt"), Bits(VT_UINT, 7)},
      {_T("R4"), Bits(VT_R4, 0x3DCCCCCD)},                   // 0.1f
      {_T("R4NaN"), Bits(VT_R4, 0xFFC00001)},                // a negative NaN with a payload
      {_T("R8"), Real(0.1)},
      {_T("R8Tiny"), Real(std::numeric_limits<double>::denorm_min())},
      {_T("R8Max"), Real(std::numeric_limits<double>::max())},
      {_T("R8MinusZero"), Real(-0.0)},
      {_T("R8Inf"), Real(-std::numeric_limits<double>::infinity())},
      {_T("R8NaN"), Real(std::numeric_limits<double>::quiet_NaN())},
      {_T("R8NaNPayload"), Bits(VT_R8, 0x7FF0000000000001ULL)},  // a signalling NaN
      {_T("Cy"), cy},
      {_T("Date"), date},
      {_T("Midday"), midday},
      {_T("Bool"), CComVariant(true)},
      {_T("False"), CComVariant(false)},
      {_T("Text"), Text(awkward)},
      {_T("EmptyText"), Text(CQWString())},
      {_T("Blank"), Text(_T("  "))},
      {_T("Error"), error},
      {_T("Decimal"), Decimal(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 28, DECIMAL_NEG)},
      {_T("DecimalZero"), Decimal(0, 0, 2, DECIMAL_NEG)},
  };
}

// An item with every kind of value, a nested item and a nested enumeration that holds an item,
// an enumeration and plain values.
CComPtr<IKItem> RichItem() {
  CComPtr<IKItem> item = NewItem();
  item->put_TypeName(CComBSTR(_T("Order \"<1>\"")));
  for (const SKNamed& named : EveryKindOfValue()) Set(item, named.pszName, named.value);
  CComPtr<IKItem> line = NewItem();
  line->put_TypeName(CComBSTR(_T("Line")));
  Set(line, _T("Qty"), CComVariant(2));
  CComPtr<IKEnum> lines = NewEnum();
  lines->Add(Object(line), Omitted());
  lines->Add(Object(NewEnum()), Omitted());
  lines->Add(Text(_T("note")), Omitted());
  lines->Add(Real(1.5), Omitted());
  Set(item, _T("Lines"), Object(lines));
  Set(item, _T("Customer"), Object(NewItem()));
  return item;
}

void ExpectSameValues(IKItem* expected, IKItem* actual) {
  LONG nExpected = 0, nActual = 0;
  ASSERT_EQ(expected->get_Count(&nExpected), S_OK);
  ASSERT_EQ(actual->get_Count(&nActual), S_OK);
  ASSERT_EQ(nActual, nExpected);
  for (LONG i = 0; i < nExpected; ++i) {
    BSTR name = nullptr, nameBack = nullptr;
    ASSERT_EQ(expected->get_Name(i, &name), S_OK);
    ASSERT_EQ(actual->get_Name(i, &nameBack), S_OK);
    const CQWString text = Take(name);
    EXPECT_EQ(Take(nameBack), text) << "names keep their order";
    EXPECT_TRUE(SameValue(Get(expected, text.c_str()), Get(actual, text.c_str()))) << testing::PrintToString(text);
  }
}

TEST_F(XmlForm, SaveAndLoadAreExactInverses) {
  const CComPtr<IKItem> item = RichItem();
  const CQWString xml = SaveOf(item.p);
  const CComPtr<IKItem> back = NewItem();
  ASSERT_EQ(Load(back.p, xml), S_OK) << testing::PrintToString(FailureOf(E_QEXCEPTION).strDescription);
  EXPECT_EQ(SaveOf(back.p), xml);
  BSTR typeName = nullptr;
  ASSERT_EQ(back->get_TypeName(&typeName), S_OK);
  EXPECT_EQ(Take(typeName), _T("Order \"<1>\""));
  ExpectSameValues(item, back);
}

TEST_F(XmlForm, NestedObjectsComeBackAsNewObjectsOfTheirKind) {
  const CComPtr<IKItem> back = NewItem();
  ASSERT_EQ(Load(back.p, SaveOf(RichItem().p)), S_OK);
  const CComVariant lines = Get(back, _T("Lines"));
  ASSERT_EQ(lines.vt, VT_DISPATCH);
  CComQIPtr<IKEnum> enumeration(lines.pdispVal);
  ASSERT_TRUE(enumeration);
  LONG n = 0;
  ASSERT_EQ(enumeration->get_Count(&n), S_OK);
  ASSERT_EQ(n, 4);
  CComVariant first;
  ASSERT_EQ(enumeration->get_Item(0, &first), S_OK);
  CComQIPtr<IKItem> line(first.pdispVal);
  ASSERT_TRUE(line);
  EXPECT_EQ(Get(line, _T("qty")).lVal, 2);
}

// The form's spelling, pinned: what XMLFORMAT.md shows.
TEST_F(XmlForm, SmallItemHasTheDocumentedText) {
  const CComPtr<IKItem> item = NewItem();
  item->put_TypeName(CComBSTR(_T("Order")));
  Set(item, _T("Id"), CComVariant(42));
  Set(item, _T("Customer"), Text(_T("Ann & Bob <AB>")));
  CComVariant shipped;
  shipped.vt = VT_DATE;
  shipped.date = 45429.5;
  Set(item, _T("Shipped"), shipped);
  CComPtr<IKEnum> lines = NewEnum();
  lines->Add(Real(2.5), Omitted());
  lines->Add(CComVariant(), Omitted());
  Set(item, _T("Lines"), Object(lines));
  EXPECT_EQ(SaveOf(item.p),
            _T("\r\n<item type=\"Order\" >")
            _T("\r\n\t<i4 name=\"Id\" >42</i4>")
            _T("\r\n\t<bstr name=\"Customer\" >Ann &amp; Bob &lt;AB&gt;</bstr>")
            _T("\r\n\t<date name=\"Shipped\" >2024-05-17T12:00:00</date>")
            _T("\r\n\t<enum name=\"Lines\" >")
            _T("\r\n\t\t<r8>2.5</r8>")
            _T("\r\n\t\t<empty/>")
            _T("\r\n\t</enum>")
            _T("\r\n</item>"));
}

// A chain of items, each the only value of the one above it, the last holding nothing or one
// value: depth counts XML elements, the root at 1.
CComPtr<IKItem> Chain(int nItems, bool bLastHoldsAValue) {
  CComPtr<IKItem> inner = NewItem();
  if (bLastHoldsAValue) Set(inner, _T("v"), CComVariant(1));
  for (int i = 1; i < nItems; ++i) {
    CComPtr<IKItem> outer = NewItem();
    Set(outer, _T("next"), Object(inner));
    inner = outer;
  }
  return inner;
}

TEST_F(XmlForm, NestingReachesTheReadersDepthLimitAndNoFurther) {
  struct Case {
    int nItems;
    bool bValue;
    bool bSaves;
  } cases[] = {{255, true, true}, {256, false, true}, {256, true, false}, {300, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nItems);
    const CComPtr<IKItem> chain = Chain(c.nItems, c.bValue);
    BSTR xml = nullptr;
    const HRESULT hr = chain->SaveToXML(&xml);
    if (!c.bSaves) {
      EXPECT_EQ(hr, E_QEXCEPTION);
      EXPECT_EQ(FailureOf(hr).nCode, KERR_TOO_DEEP);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    const CQWString text = Take(xml);
    const CComPtr<IKItem> back = NewItem();
    ASSERT_EQ(Load(back.p, text), S_OK) << testing::PrintToString(FailureOf(E_QEXCEPTION).strDescription);
    EXPECT_EQ(SaveOf(back.p), text);
  }
}

TEST_F(XmlForm, EnumerationRoundTripsOnItsOwn) {
  const CComPtr<IKEnum> entries = NewEnum();
  for (const SKNamed& named : EveryKindOfValue()) ASSERT_EQ(entries->Add(named.value, Omitted()), S_OK);
  entries->Add(Object(RichItem()), Omitted());
  const CQWString xml = SaveOf(entries.p);
  const CComPtr<IKEnum> back = NewEnum();
  ASSERT_EQ(Load(back.p, xml), S_OK);
  EXPECT_EQ(SaveOf(back.p), xml);
  LONG n = 0;
  back->get_Count(&n);
  ASSERT_EQ(n, static_cast<LONG>(EveryKindOfValue().size()) + 1);
  for (LONG i = 0; i + 1 < n; ++i) {
    CComVariant original, loaded;
    entries->get_Item(i, &original);
    back->get_Item(i, &loaded);
    EXPECT_TRUE(SameValue(original, loaded)) << i;
  }
}

TEST_F(XmlForm, AnObjectOfAnotherComponentInAnEnumerationIsNotSaved) {
  const CComPtr<IKEnum> entries = NewEnum();
  const CComPtr<IKItem> foreignStandIn = NewItem();
  CComVariant foreign;
  foreign.vt = VT_UNKNOWN;
  // A plain IUnknown that is not an object of the library: an error-information object.
  ICreateErrorInfo* pInfo = nullptr;
  ASSERT_EQ(CreateErrorInfo(&pInfo), S_OK);
  foreign.punkVal = pInfo;
  ASSERT_EQ(entries->Add(foreign, Omitted()), S_OK);
  BSTR xml = nullptr;
  const HRESULT hr = entries->SaveToXML(&xml);
  EXPECT_EQ(hr, E_QEXCEPTION);
  const SKFailure failure = FailureOf(hr);
  EXPECT_EQ(failure.nCode, KERR_NOT_SAVABLE);
  EXPECT_NE(failure.strDescription.find(_T("Entry 0")), CQWString::npos);
  EXPECT_NE(failure.strDescription.find(_T("VT_UNKNOWN")), CQWString::npos);
}

}  // namespace
