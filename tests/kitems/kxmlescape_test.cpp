// The escapes of the XML form: which units are escaped, that every text comes back unit for
// unit, and the references refused.
#include <gtest/gtest.h>

#include "kxmlescape.h"

namespace {

CQWString Units(std::initializer_list<unsigned> units) {
  CQWString text;
  for (const unsigned u : units) text.push_back(static_cast<WCHAR>(u));
  return text;
}

TEST(XmlEscape, EscapesMarkupAndWhatXmlCannotCarry) {
  const struct {
    CQWString text;
    LPCWSTR element;    // as element content
    LPCWSTR attribute;  // as an attribute value
  } cases[] = {
      {_T("a<b>&c\"d'e"), _T("a&lt;b&gt;&amp;c\"d'e"), _T("a&lt;b&gt;&amp;c&quot;d'e")},
      {_T("tab\tlf\ncr\r"), _T("tab\tlf\ncr&#xD;"), _T("tab&#x9;lf&#xA;cr&#xD;")},
      {Units({0, 1, 0x1F, 0x20}), _T("&#x0;&#x1;&#x1F; "), _T("&#x0;&#x1;&#x1F; ")},
      {Units({0xD83D, 0xDE00}), _T("\U0001F600"), _T("\U0001F600")},  // a pair stays as it is
      {Units({0xD800, 0x41, 0xDC00}), _T("&#xD800;A&#xDC00;"), _T("&#xD800;A&#xDC00;")},
      {Units({0xDC00, 0xD800}), _T("&#xDC00;&#xD800;"), _T("&#xDC00;&#xD800;")},  // halves in the wrong order
      {Units({0xFFFE, 0xFFFF, 0xFFFD}), _T("&#xFFFE;&#xFFFF;\uFFFD"), _T("&#xFFFE;&#xFFFF;\uFFFD")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(KXmlEscape(c.text, false), c.element);
    EXPECT_EQ(KXmlEscape(c.text, true), c.attribute);
  }
}

TEST(XmlEscape, EveryUnitComesBackAloneAndBesideOthers) {
  CQWString all;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const CQWString one = Units({u});
    all += one;
    for (const bool bAttribute : {false, true}) {
      CQWString back;
      size_t nBadAt = 0;
      ASSERT_TRUE(KXmlUnescape(KXmlEscape(one, bAttribute), back, &nBadAt)) << u;
      ASSERT_EQ(back, one) << u;
    }
  }
  CQWString back;
  size_t nBadAt = 0;
  ASSERT_TRUE(KXmlUnescape(KXmlEscape(all, false), back, &nBadAt));
  EXPECT_EQ(back, all);
}

TEST(XmlUnescape, ReadsEveryReferenceForm) {
  CQWString out;
  size_t nBadAt = 0;
  ASSERT_TRUE(KXmlUnescape(_T("&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;&#0;x"), out, &nBadAt));
  EXPECT_EQ(out, CQWString(_T("<>&\"'AB\U0001F600")) + Units({0}) + _T("x"));
}

TEST(XmlUnescape, RefusesAnAmpersandThatStartsNoReference) {
  const struct {
    LPCWSTR text;
    size_t nBadAt;
  } cases[] = {{_T("a & b"), 2},      {_T("&amp"), 0},      {_T("x&foo;"), 1},
               {_T("&#;"), 0},        {_T("&#x;"), 0},      {_T("&#12a;"), 0},
               {_T("&#x110000;"), 0}, {_T("ok&#65;&#"), 7}, {_T("&#99999999999;"), 0}};
  for (const auto& c : cases) {
    CQWString out;
    size_t nBadAt = 99;
    EXPECT_FALSE(KXmlUnescape(c.text, out, &nBadAt)) << testing::PrintToString(CQWString(c.text));
    EXPECT_EQ(nBadAt, c.nBadAt) << testing::PrintToString(CQWString(c.text));
  }
}

}  // namespace
