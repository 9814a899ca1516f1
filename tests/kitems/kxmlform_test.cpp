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
  lines->Add(TextValue(_T("note")), Omitted());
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
  Set(item, _T("Customer"), TextValue(_T("Ann & Bob <AB>")));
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
