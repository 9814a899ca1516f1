// The tree operations, entity coding and the writer of CQXmlNode.
#include "qlib/qutilitylib/qxmlnode.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

CQXmlWriteOptions Options(bool bLineBreaks, WCHAR chQuote = _T('"'), int nIndentBase = 0,
                          bool bEncode = true) {
  CQXmlWriteOptions options;
  options.bLineBreaks = bLineBreaks;
  options.chQuote = chQuote;
  options.nIndentBase = nIndentBase;
  options.bEncodeEntities = bEncode;
  return options;
}

struct WriteCase {
  const char* what;
  std::function<std::unique_ptr<CQXmlNode>()> build;
  CQXmlWriteOptions options;
  CQWString expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class XmlWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(XmlWrite, WritesExactBytes) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(c.build()->GetXML(c.options), c.expected) << c.what;
}

std::unique_ptr<CQXmlNode> Leaf(LPCWSTR name, LPCWSTR value) {
  return CQXmlNode::CreateElement(name, value);
}

std::unique_ptr<CQXmlNode> WithChild() {
  auto e = Leaf(_T("e"), _T("x"));
  e->AppendChild(Leaf(_T("c"), _T("1")));
  return e;
}

std::unique_ptr<CQXmlNode> Special(int nKind, LPCWSTR name, LPCWSTR value) {
  auto node = Leaf(name, value);
  node->SetKind(nKind);
  return node;
}

const WriteCase kWriteCases[] = {
    {"empty element", [] { return Leaf(_T("a"), _T("")); }, Options(true), _T("\r\n<a/>")},
    {"leaf", [] { return Leaf(_T("e"), _T("x")); }, Options(true), _T("\r\n<e>x</e>")},
    {"value after children", WithChild, Options(true),
     _T("\r\n<e>\r\n\t<c>1</c>\r\n\tx\r\n</e>")},
    {"no line breaks", WithChild, Options(false), _T("<e><c>1</c>x</e>")},
    {"indent base", WithChild, Options(true, _T('"'), 2),
     _T("\r\n\t\t<e>\r\n\t\t\t<c>1</c>\r\n\t\t\tx\r\n\t\t</e>")},
    {"attribute, apostrophe quote",
     [] {
       auto a = Leaf(_T("a"), _T(""));
       a->AddAttribute(_T("k"), _T("v"));
       return a;
     },
     Options(true, _T('\'')), _T("\r\n<a k='v' />")},
    {"values and attributes encoded, names not",
     [] {
       auto a = Leaf(_T("a&b"), _T("1<2 & \"q\" 'r' >"));
       a->AddAttribute(_T("k"), _T("<&>"));
       return a;
     },
     Options(false),
     _T("<a&b k=\"&lt;&amp;&gt;\" >1&lt;2 &amp; &quot;q&quot; &apos;r&apos; &gt;</a&b>")},
    {"encoding off", [] { return Leaf(_T("a"), _T("<&>")); },
     Options(false, _T('"'), 0, false), _T("<a><&></a>")},
    {"comment and CDATA raw",
     [] {
       auto a = Leaf(_T("a"), _T(""));
       a->AppendChild(Special(QXML_COMMENT, _T("#COMMENT"), _T(" <&> ")));
       a->AppendChild(Special(QXML_CDATA, _T("#CDATA"), _T("<x/>")));
       return a;
     },
     Options(true), _T("\r\n<a>\r\n\t<!-- <&> -->\r\n\t<![CDATA[<x/>]]>\r\n</a>")},
    {"document and processing instruction",
     [] {
       auto doc = Special(QXML_DOCUMENT, _T(""), _T(""));
       auto pi = Special(QXML_PROCESSING_INSTRUCTION, _T("xml"), _T(""));
       pi->AddAttribute(_T("version"), _T("1.0"));
       doc->AppendChild(std::move(pi));
       doc->AppendChild(Leaf(_T("r"), _T("")));
       return doc;
     },
     Options(true), _T("\r\n\r\n<?xml version=\"1.0\" ?>\r\n<r/>")},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlWrite, ::testing::ValuesIn(kWriteCases));

TEST(XmlEntities, EncodeAndDecodeWithTheDefaultTable) {
  struct Case {
    LPCWSTR plain;
    LPCWSTR encoded;
  } cases[] = {
      {_T("no entities"), _T("no entities")},
      {_T("&amp;"), _T("&amp;amp;")},
      {_T("&\"'<>"), _T("&amp;&quot;&apos;&lt;&gt;")},
      {_T(""), _T("")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CQXmlNode::EncodeEntities(g_xmlDefaultEntities, c.plain), c.encoded);
    EXPECT_EQ(CQXmlNode::DecodeEntities(g_xmlDefaultEntities, c.encoded), c.plain);
  }
}

TEST(XmlEntities, DecodeTakesOnlyExactReferences) {
  struct Case {
    LPCWSTR text;
    LPCWSTR decoded;
  } cases[] = {
      {_T("&lt;&amp;lt;"), _T("<&lt;")},
      {_T("&LT; &am &"), _T("&LT; &am &")},  // case-sensitive, incomplete and bare references stay
      {_T("x&l"), _T("x&l")},                // a reference cut by the end of the text
      {_T("&amp;amp;"), _T("&amp;")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CQXmlNode::DecodeEntities(g_xmlDefaultEntities, c.text), c.decoded);
}

TEST(XmlEntities, AnyTableIsTriedRowByRowAndEmptyReferencesNeverMatch) {
  const CQXmlEntity table[] = {
      {_T('x'), _T("#x"), 2}, {_T('y'), _T(""), 0}, {_T('z'), _T("#xz"), 3}, {0, _T(""), 0}};
  EXPECT_EQ(CQXmlNode::DecodeEntities(table, _T("#xz|#x|a#")), _T("xz|x|a#"));  // first row wins
  EXPECT_EQ(CQXmlNode::EncodeEntities(table, _T("xz")), _T("#x#xz"));
}

// ASCII characters are looked up directly, the rest through the table: both kinds, in text,
// attributes and a parse, with the first row of a character winning.
TEST(XmlEntities, RowsBeyondAsciiAndRepeatedCharactersCodeAsTheTableSays) {
  const CQXmlEntity table[] = {{0x00A0, _T("&nbsp;"), 6},
                               {_T('<'), _T("&lt;"), 4},
                               {_T('<'), _T("&LT;"), 4},
                               {_T('e'), {0x00E9, 0}, 1},
                               {0, _T(""), 0}};
  const WCHAR plain[] = {_T('a'), 0x00A0, _T('<'), _T('e'), 0};
  const WCHAR encoded[] = {_T('a'), _T('&'), _T('n'), _T('b'), _T('s'), _T('p'), _T(';'), _T('&'), _T('l'),
                           _T('t'), _T(';'), 0x00E9, 0};
  EXPECT_EQ(CQXmlNode::EncodeEntities(table, plain), encoded);
  EXPECT_EQ(CQXmlNode::DecodeEntities(table, encoded), plain);
  EXPECT_EQ(CQXmlNode::DecodeEntities(table, _T("&LT;")), _T("<"));

  CQXmlWriteOptions options;
  options.bLineBreaks = false;
  options.pEntities = table;
  auto node = CQXmlNode::CreateElement(_T("n"), plain);
  node->AddAttribute(_T("k"), plain);
  const CQWString xml = node->GetXML(options);
  CQXmlParseInfo info;
  info.pEntities = table;
  CQXmlNode loaded;
  ASSERT_NE(loaded.Load(xml.c_str(), xml.size(), &info), nullptr);
  EXPECT_EQ(loaded.GetValue(), plain);
  ASSERT_EQ(loaded.GetAttributes().size(), 1u);
  EXPECT_EQ(loaded.GetAttributes()[0]->strValue, plain);
}

TEST(XmlTree, AppendSetsParentAndDocument) {
  CQXmlNode doc;
  doc.SetKind(QXML_DOCUMENT);
  doc.SetDocument(&doc);
  CQXmlNode* root = doc.AppendChild(CQXmlNode::CreateElement(_T("r"), _T("")));
  CQXmlNode* child = root->AppendChild(CQXmlNode::CreateElement(_T("c"), _T("")));
  EXPECT_EQ(root->GetParent(), &doc);
  EXPECT_EQ(child->GetParent(), root);
  EXPECT_EQ(child->GetDocument(), &doc);
}

TEST(XmlTree, FindChildrenMatchesNamesExactlyInOrder) {
  CQXmlNode root;
  CQXmlNode* first = root.AppendChild(CQXmlNode::CreateElement(_T("x"), _T("1")));
  root.AppendChild(CQXmlNode::CreateElement(_T("X"), _T("2")));
  CQXmlNode* third = root.AppendChild(CQXmlNode::CreateElement(_T("x"), _T("3")));
  EXPECT_EQ(root.FindChildren(_T("x")), (std::vector<CQXmlNode*>{first, third}));
  EXPECT_TRUE(root.FindChildren(_T("y")).empty());
  EXPECT_EQ(root.GetChildren().size(), 3u);
}

TEST(XmlTree, CopyFromIsDeepAndIndependent) {
  CQXmlNode source;
  source.SetName(_T("s"));
  source.AddAttribute(_T("k"), _T("v"));
  CQXmlNode* child = source.AppendChild(CQXmlNode::CreateElement(_T("c"), _T("1")));
  child->AppendChild(CQXmlNode::CreateElement(_T("g"), _T("2")));

  CQXmlNode copy;
  copy.CopyFrom(source);
  child->SetValue(_T("changed"));
  source.GetAttributes()[0]->strValue = _T("changed");

  EXPECT_EQ(copy.GetXML(Options(false)), _T("<s k=\"v\" ><c><g>2</g>1</c></s>"));
  EXPECT_EQ(copy.GetAttributes()[0]->pOwner, &copy);
  CQXmlNode* copiedChild = copy.GetChildren()[0];
  EXPECT_NE(copiedChild, child);
  EXPECT_EQ(copiedChild->GetParent(), &copy);
  EXPECT_EQ(copiedChild->GetChildren()[0]->GetParent(), copiedChild);
}

TEST(XmlTree, CopyFromOwnDescendantKeepsTheCopy) {
  CQXmlNode root;
  root.SetName(_T("r"));
  CQXmlNode* child = root.AppendChild(CQXmlNode::CreateElement(_T("c"), _T("1")));
  child->AppendChild(CQXmlNode::CreateElement(_T("g"), _T("2")));
  root.CopyFrom(*child);  // deletes the source while copying it: must copy first
  EXPECT_EQ(root.GetXML(Options(false)), _T("<c><g>2</g>1</c>"));
}

TEST(XmlTree, ClearDeletesChildrenAndAttributesButKeepsNameAndValue) {
  CQXmlNode node;
  node.SetName(_T("n"));
  node.SetValue(_T("v"));
  node.AddAttribute(_T("k"), _T("v"));
  node.AppendChild(CQXmlNode::CreateElement(_T("c"), _T("")));
  node.Clear();
  EXPECT_EQ(node.GetXML(Options(false)), _T("<n>v</n>"));
}

}  // namespace
