// LoadFromXML of text that is not exactly the XML form: what is wrong and where, and the object
// left as it was. Also the spellings the reader accepts beyond what the writer writes.
#include <gtest/gtest.h>

#include <vector>

#include "kitems_test_support.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

struct BadText {
  const char* what;
  CQWString text;
  bool bItem;  // loaded into an item, else into an enumeration
  int nCode;
  int nLine;
  int nColumn;
  LPCWSTR fragment;  // part of the description
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.what; }

CQWString Nested(int nLevels) {
  CQWString text;
  for (int i = 0; i < nLevels; ++i) text += _T("<enum>");
  for (int i = 0; i < nLevels; ++i) text += _T("</enum>");
  return text;
}

const std::vector<BadText> kBadTexts = {
    {"Empty", _T(""), true, KERR_XML_SYNTAX, 1, 1, _T("there is no element")},
    {"NoElement", _T("  \r\n  text"), true, KERR_XML_SYNTAX, 1, 1, _T("there is no element")},
    {"RootNotClosed", _T("<item>"), true, KERR_XML_SYNTAX, 1, 7, _T("not closed (item must be closed with </item>)")},
    {"EndsInsideTheRoot", _T("<item>\r\n\t<i4 name=\"a\">1</i4>"), true, KERR_XML_SYNTAX, 2, 21,
     _T("not closed (it must be closed with </item>)")},
    {"EndsInsideATag", _T("<item><i4 name=\"a"), true, KERR_XML_SYNTAX, 1, 18, _T("the text ends before")},
    {"ForeignClosingTag", _T("<item><i4 name=\"a\">1</i8></item>"), true, KERR_XML_SYNTAX, 1, 21,
     _T("a closing tag names another element")},
    {"SlashWithoutGreaterThan", _T("<item><i4 name=\"a\"/ ></item>"), true, KERR_XML_SYNTAX, 1, 19,
     _T("\"/\" in a tag")},
    {"TextAfterTheRoot", _T("<item/> junk"), true, KERR_XML_SYNTAX, 1, 9, _T("text after the root element")},
    {"TextBeforeTheRoot", _T("junk<item/>"), true, KERR_XML_SYNTAX, 1, 1, _T("text before the root element")},
    {"ElementWithoutName", _T("<item>< ><i4 name=\"a\">1</i4></ ></item>"), true, KERR_XML_SYNTAX, 1, 7,
     _T("an element has no name")},
    {"TooDeep", Nested(257), false, KERR_XML_SYNTAX, 1, 1 + 6 * 256, _T("nested deeper than 256 levels")},
    {"EnumerationIntoAnItem", _T("<enum/>"), true, KERR_XML_CONTENT, 1, 1, _T("is an enumeration (<enum>)")},
    {"ItemIntoAnEnumeration", _T("<item/>"), false, KERR_XML_CONTENT, 1, 1, _T("is an item (<item>)")},
    {"UnknownRoot", _T("<items/>"), true, KERR_XML_CONTENT, 1, 1, _T("starts with <items>")},
    {"NotANumber", _T("<item>\r\n  <i4 name=\"a\">x1</i4>\r\n</item>"), true, KERR_XML_CONTENT, 2, 3,
     _T("<i4 name=\"a\"> holds \"x1\", which is not a whole number from -2147483648 to 2147483647")},
    {"OutOfRange", _T("<item><i1 name=\"a\">128</i1></item>"), true, KERR_XML_CONTENT, 1, 7, _T("from -128 to 127")},
    {"NegativeUnsigned", _T("<enum><ui2>-1</ui2></enum>"), false, KERR_XML_CONTENT, 1, 7, _T("from 0 to 65535")},
    {"RealSpelledByTheLibrary", _T("<item><r8 name=\"a\">nan</r8></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("which is not a number")},
    {"NaNWithoutNaNBits", _T("<enum><r8>NaN(0x0000000000000001)</r8></enum>"), false, KERR_XML_CONTENT, 1, 7,
     _T("not a number")},
    {"NoSuchDay", _T("<item><date name=\"d\">2023-02-29</date></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("not a date")},
    {"CapitalBoolean", _T("<item><bool name=\"b\">True</bool></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("true or false")},
    {"CurrencyWithFiveDecimals", _T("<enum><cy>1.00001</cy></enum>"), false, KERR_XML_CONTENT, 1, 7,
     _T("at most four decimals")},
    {"DecimalBeyond96Bits", _T("<enum><decimal>79228162514264337593543950336</decimal></enum>"), false,
     KERR_XML_CONTENT, 1, 7, _T("not a decimal number")},
    {"TextInEmpty", _T("<item><empty name=\"a\">x</empty></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("it holds no text")},
    {"UnknownElement", _T("<item><foo name=\"a\"/></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("<foo> is not part of the XML form")},
    {"ValueWithoutName", _T("<item><i4>1</i4></item>"), true, KERR_XML_CONTENT, 1, 7, _T("has no name attribute")},
    {"EntryWithName", _T("<enum><i4 name=\"a\">1</i4></enum>"), false, KERR_XML_CONTENT, 1, 7,
     _T("entries of an enumeration and the root have no name")},
    {"RootWithName", _T("<item type=\"T\" name=\"x\"/>"), true, KERR_XML_CONTENT, 1, 1, _T("cannot have here")},
    {"TypeOnAValue", _T("<item><i4 name=\"a\" type=\"T\">1</i4></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("the attribute \"type\"")},
    {"AttributeTwice", _T("<item><i4 name=\"a\" name=\"b\">1</i4></item>"), true, KERR_XML_CONTENT, 1, 7, _T("twice")},
    {"NameTwiceInAnyCase", _T("<item><i4 name=\"a\">1</i4><bstr name=\"A\">x</bstr></item>"), true, KERR_XML_CONTENT, 1,
     26, _T("the name \"A\" is given twice")},
    {"TextBetweenValues", _T("<item>text<i4 name=\"a\">1</i4></item>"), true, KERR_XML_CONTENT, 1, 1,
     _T("holds the text \"text\" between its values")},
    {"UnknownEntity", _T("<item><bstr name=\"a\">&foo;</bstr></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("starts no entity or character reference: \"&foo;\"")},
    {"ReferenceBeyondUnicode", _T("<enum><bstr>&#x110000;</bstr></enum>"), false, KERR_XML_CONTENT, 1, 7,
     _T("starts no entity")},
    {"BadReferenceInAName", _T("<item><i4 name=\"&#xZ;\">1</i4></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("starts no entity")},
    {"CommentInAValue", _T("<item><bstr name=\"a\">x<!-- c --></bstr></item>"), true, KERR_XML_CONTENT, 1, 7,
     _T("holds elements or a comment")},
    {"CommentBetweenValues", _T("<item><!-- c --><i4 name=\"a\">1</i4></item>"), true, KERR_XML_CONTENT, 1, 1,
     _T("a comment or a CDATA section")},
    {"LinesEndingInCarriageReturns", _T("<item>\r\r<x/></item>"), true, KERR_XML_CONTENT, 3, 1, _T("<x> is not part")},
    {"LinesEndingInLineFeeds", _T("<enum>\n\n  <x/></enum>"), false, KERR_XML_CONTENT, 3, 3, _T("<x> is not part")},
};

class LoadFromXmlRefuses : public testsupport::StateTest, public testing::WithParamInterface<BadText> {};

TEST_P(LoadFromXmlRefuses, SayingWhatAndWhereAndChangingNothing) {
  const BadText& c = GetParam();
  const CComPtr<IKItem> item = NewItem();
  const CComPtr<IKEnum> entries = NewEnum();
  Set(item, _T("Kept"), CComVariant(_T("as it was")));
  entries->Add(CComVariant(7), Omitted());
  const CQWString itemBefore = SaveOf(item.p), enumBefore = SaveOf(entries.p);

  const HRESULT hr = c.bItem ? Load(item.p, c.text) : Load(entries.p, c.text);
  ASSERT_EQ(hr, E_QEXCEPTION);
  SKFailure failure = FailureOf(hr);
  EXPECT_EQ(failure.nCode, c.nCode);
  EXPECT_EQ(Number(failure.values[_T("Line")]), c.nLine);
  EXPECT_EQ(Number(failure.values[_T("Column")]), c.nColumn);
  const CQWString where = _T("Line ") + failure.values[_T("Line")] + _T(", column ") + failure.values[_T("Column")] +
                          _T(" of the XML text: ");
  EXPECT_EQ(failure.strDescription.rfind(where, 0), 0u) << testing::PrintToString(failure.strDescription);
  EXPECT_NE(failure.strDescription.find(c.fragment), CQWString::npos) << testing::PrintToString(failure.strDescription);

  EXPECT_EQ(SaveOf(item.p), itemBefore);
  EXPECT_EQ(SaveOf(entries.p), enumBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFromXmlRefuses, testing::ValuesIn(kBadTexts),
                         [](const testing::TestParamInfo<BadText>& info) { return info.param.what; });

// Every prefix of a valid text fails (the text ends early) except the whole, and changes nothing.
class LoadFromXml : public testsupport::StateTest {};

TEST_F(LoadFromXml, EveryTruncationOfAValidTextFails) {
  const CComPtr<IKItem> source = NewItem();
  Set(source, _T("a"), CComVariant(_T("x<y")));
  const CComPtr<IKEnum> inner = NewEnum();
  inner->Add(CComVariant(1.5), Omitted());
  Set(source, _T("b"), CComVariant(static_cast<IUnknown*>(inner.p)));
  const CQWString xml = SaveOf(source.p);
  const CComPtr<IKItem> item = NewItem();
  const CQWString before = SaveOf(item.p);
  // The last line break and everything from "</item" on would leave a text that still ends in
  // the root's closing tag only when whole.
  for (size_t n = 0; n < xml.size(); ++n) {
    const CQWString prefix = xml.substr(0, n);
    if (prefix.find(_T("</item>")) != CQWString::npos) continue;
    ASSERT_EQ(Load(item.p, prefix), E_QEXCEPTION) << n;
    ASSERT_EQ(SaveOf(item.p), before) << n;
  }
  ASSERT_EQ(Load(item.p, xml), S_OK);
  EXPECT_EQ(SaveOf(item.p), xml);
}

// Well-formed spellings of the same content that the writer does not use: a prolog, apostrophes,
// character references, other white space, leading zeros, an element closed by its own tag.
TEST_F(LoadFromXml, AcceptsOtherSpellingsOfTheSameContent) {
  const CComPtr<IKItem> written = NewItem();
  written->put_TypeName(CComBSTR(_T("T")));
  Set(written, _T("n"), CComVariant(7));
  Set(written, _T("s"), CComVariant(_T("A'\"")));
  const CComPtr<IKEnum> empty = NewEnum();
  Set(written, _T("e"), CComVariant(static_cast<IUnknown*>(empty.p)));
  const CQWString canonical = SaveOf(written.p);

  const CQWString spellings[] = {
      _T("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!-- made by hand -->\n<item type='T'><i4 name='n'>007</i4>")
      _T("<bstr name='s'>&#65;&apos;&quot;</bstr><enum name='e'></enum></item>\n"),
      _T("<item   type=\"T\"\n><i4 name=\"n\">7</i4><bstr name=\"s\">&#x41;'\"</bstr><enum name=\"e\"/></item>"),
  };
  for (const CQWString& text : spellings) {
    const CComPtr<IKItem> item = NewItem();
    ASSERT_EQ(Load(item.p, text), S_OK) << testing::PrintToString(FailureOf(E_QEXCEPTION).strDescription);
    EXPECT_EQ(SaveOf(item.p), canonical);
  }
}

TEST_F(LoadFromXml, ReplacesEverythingTheObjectHeld) {
  const CComPtr<IKItem> item = NewItem();
  item->put_TypeName(CComBSTR(_T("Old")));
  Set(item, _T("gone"), CComVariant(1));
  ASSERT_EQ(Load(item.p, _T("<item><i4 name=\"new\">2</i4></item>")), S_OK);
  BSTR typeName = nullptr;
  item->get_TypeName(&typeName);
  EXPECT_EQ(Take(typeName), _T(""));
  VARIANT_BOOL has = VARIANT_TRUE;
  item->HasValue(CComBSTR(_T("gone")), &has);
  EXPECT_EQ(has, VARIANT_FALSE);
  EXPECT_EQ(Get(item, _T("NEW")).lVal, 2);
}

}  // namespace
