// ToString: one readable line, nested objects summarised, long texts and long items cut.
#include <gtest/gtest.h>

#include "kitems_test_support.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

class TextForm : public testsupport::StateTest {};

TEST_F(TextForm, ShowsAnItemOnOneLine) {
  const CComPtr<IKItem> order = NewItem();
  order->put_TypeName(CComBSTR(_T("Order")));
  Set(order, _T("Id"), CComVariant(42));
  Set(order, _T("Customer"), CComVariant(_T("Ann")));
  const CComPtr<IKEnum> lines = NewEnum();
  lines->Add(Object(NewItem()), Omitted());
  lines->Add(CComVariant(1.5), Omitted());
  Set(order, _T("Lines"), Object(lines));
  EXPECT_EQ(TextFormOf(order.p), _T("Order{Id=42, Customer=\"Ann\", Lines=[2 entries]}"));
  EXPECT_EQ(TextFormOf(lines.p), _T("[{0 values}, 1.5]"));
}

TEST_F(TextForm, SpellsEachKindOfValueReadably) {
  const CComPtr<IKItem> item = NewItem();
  CComVariant date, error, null, cy;
  date.vt = VT_DATE;
  date.date = 45429.57327256945;  // 13:45:30.75
  error.vt = VT_ERROR;
  error.scode = E_FAIL;
  null.vt = VT_NULL;
  cy.vt = VT_CY;
  cy.cyVal.int64 = 12345;
  Set(item, _T("d"), date);
  Set(item, _T("e"), error);
  Set(item, _T("n"), null);
  Set(item, _T("m"), CComVariant());
  Set(item, _T("b"), CComVariant(true));
  Set(item, _T("c"), cy);
  const CComPtr<IKItem> line = NewItem();
  line->put_TypeName(CComBSTR(_T("Line")));
  Set(line, _T("x"), CComVariant(1));
  Set(item, _T("i"), Object(line));
  EXPECT_EQ(TextFormOf(item.p),
            _T("{d=2024-05-17 13:45:31, e=Error(0x80004005), n=Null, m=Empty, b=True, c=1.2345, i=Line{1 value}}"));
}

TEST_F(TextForm, CutsLongTextsAndShowsControlCharacters) {
  const CComPtr<IKItem> item = NewItem();
  Set(item, _T("t"), CComVariant(_T("line one\r\nline\ttwo \x01")));
  // 45 units whose 40th is the high half of a pair: the cut falls before the pair.
  CQWString longText(39, _T('x'));
  longText += _T("\U0001F600yyyy");
  Set(item, _T("l"), CComVariant(longText.c_str()));
  EXPECT_EQ(TextFormOf(item.p),
            _T("{t=\"line one\\r\\nline\\ttwo \\x01\", l=\"") + CQWString(39, _T('x')) + _T("...\"}"));
}

TEST_F(TextForm, CountsTheValuesBeyondSixteen) {
  const CComPtr<IKEnum> entries = NewEnum();
  for (int i = 0; i < 20; ++i) entries->Add(CComVariant(i), Omitted());
  EXPECT_EQ(TextFormOf(entries.p), _T("[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, ... (4 more)]"));
}

}  // namespace
