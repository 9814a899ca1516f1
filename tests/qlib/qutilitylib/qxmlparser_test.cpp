// CQXmlNode::Load: the lenient grammar, its errors, and its bounds (nesting depth, end of text).
#include <gtest/gtest.h>

#include <vector>

#include "qlib/qutilitylib/qxmlnode.h"

namespace {

// The loaded tree, written flat without encoding, so that the values read are visible as they are.
CQWString Flat(const CQXmlNode& node) {
  CQXmlWriteOptions options;
  options.bLineBreaks = false;
  options.bEncodeEntities = false;
  return node.GetXML(options);
}

enum Setting { kDefault, kTrim, kEscape, kForce, kNoDecode };

struct LoadCase {
  const char* what;
  LPCWSTR text;
  Setting setting;
  int consumed;  // characters before the returned position; -1: null result
  int nErrorCode;
  LPCWSTR errorText;
  LPCWSTR tree;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class XmlLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(XmlLoad, ParsesAsDescribed) {
  const LoadCase& c = GetParam();
  CQXmlParseInfo info;
  info.bTrimValues = c.setting == kTrim;
  info.chEscape = c.setting == kEscape ? _T('\\') : 0;
  info.bForceParse = c.setting == kForce;
  info.bDecodeEntities = c.setting != kNoDecode;
  CQXmlNode node;
  const LPCWSTR next = node.Load(c.text, &info);
  if (c.consumed < 0)
    EXPECT_EQ(next, nullptr) << c.what;
  else
    EXPECT_EQ(next, c.text + c.consumed) << c.what;
  EXPECT_EQ(info.bError, c.nErrorCode != 0) << c.what;
  EXPECT_EQ(info.nErrorCode, c.nErrorCode) << c.what;
  EXPECT_EQ(info.strErrorText, c.errorText) << c.what;
  EXPECT_EQ(Flat(node), c.tree) << c.what;
}

const LoadCase kLoadCases[] = {
    {"empty element", _T("<a/>"), kDefault, 4, 0, _T(""), _T("<a/>")},
    {"stops after the node", _T("<a/><b/>"), kDefault, 4, 0, _T(""), _T("<a/>")},
    {"closing tag first", _T("  </x>"), kDefault, 2, 0, _T(""), _T("</>")},
    {"no element", _T("just text"), kDefault, -1, 0, _T(""), _T("</>")},
    {"first text run is the value", _T("<a>1<b/>2</a>"), kDefault, 13, 0, _T(""),
     _T("<a><b/>1</a>")},
    {"last blank run before the closing tag", _T("<a>\r\n\t<b>x</b>\r\n</a>"), kDefault, 20, 0,
     _T(""), _T("<a><b>x</b>\r\n</a>")},
    {"mismatched closing tag", _T("<a><b></a>"), kDefault, -1, 3,
     _T("'<b> ... </a>' is not wel-formed."), _T("<a><b/></a>")},
    {"mismatch skipped when forced", _T("<a><b/></c><d/></a>"), kForce, 19, 0, _T(""),
     _T("<a><b/><d/></a>")},
    {"cut inside the name", _T("<a"), kDefault, -1, 0, _T(""), _T("</>")},
    {"attribute without value", _T("<a b >"), kDefault, -1, 2, _T("a must be closed with </a>"),
     _T("<a b=\"\" />")},
    {"unquoted attribute, then no closing tag", _T("<a x=1>"), kDefault, -1, 2,
     _T("a must be closed with </a>"), _T("<a x=\"1\" />")},
    {"attribute name at the end", _T("<a b>"), kDefault, -1, 4, _T("<a> attribute has error "),
     _T("<a/>")},
    {"quoted attributes decoded", _T("<a k='&lt;' l=\"'\"/>"), kDefault, 19, 0, _T(""),
     _T("<a k=\"<\" l=\"'\" />")},
    {"slash without >", _T("<a/ >"), kDefault, -1, 1, _T("Element must be closed."), _T("<a/>")},
    {"text ends inside the children", _T("<a><b/>"), kDefault, 7, 0, _T(""), _T("<a><b/></a>")},
    {"text ends in a later run", _T("<a><b/>tail"), kDefault, -1, 2,
     _T("it must be closed with </a>"), _T("<a><b/></a>")},
    {"closing tag cut", _T("<a><b/></a"), kDefault, -1, 2, _T("it must be closed with </a>"),
     _T("<a><b/></a>")},
    {"white space in the closing tag", _T("<a>v</ a >"), kDefault, 9, 0, _T(""), _T("<a>v</a>")},
    {"entities decoded", _T("<a>&lt;&amp;lt;</a>"), kDefault, 19, 0, _T(""), _T("<a><&lt;</a>")},
    {"entities kept", _T("<a>&lt;</a>"), kNoDecode, 11, 0, _T(""), _T("<a>&lt;</a>")},
    {"trimmed", _T("<a k=' v '> v </a>"), kTrim, 18, 0, _T(""), _T("<a k=\"v\" >v</a>")},
    {"escape character", _T("<a k='x\\'y'>1\\\\2</a>"), kEscape, 20, 0, _T(""),
     _T("<a k=\"x'y\" >1\\2</a>")},
    {"comment and CDATA join the parent", _T("<a><!--<c>--><![CDATA[<d/>]]><b/></a>"), kDefault,
     37, 0, _T(""), _T("<a><!--<c>--><![CDATA[<d/>]]><b/></a>")},
    {"prolog skipped without a document", _T("<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<r/>"),
     kDefault, 39, 0, _T(""), _T("<r/>")},
    {"unterminated comment", _T("<a><!-- x"), kDefault, -1, 0, _T(""), _T("<a/>")},
    {"unterminated CDATA", _T("<a><![CDATA[ x ]]"), kDefault, -1, 0, _T(""), _T("<a/>")},
    {"unterminated instruction", _T("<?xml v='1'"), kDefault, -1, 0, _T(""), _T("</>")},
    {"unterminated quote", _T("<a k='v"), kDefault, -1, 0, _T(""), _T("<a k=\"\" />")},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlLoad, ::testing::ValuesIn(kLoadCases));

TEST(XmlLoadErrors, FirstErrorWins) {
  CQXmlParseInfo info;
  CQXmlNode node;
  EXPECT_EQ(node.Load(_T("<a><b></a>"), &info), nullptr);
  EXPECT_EQ(node.Load(_T("<a/ >"), &info), nullptr);
  EXPECT_EQ(info.nErrorCode, QXML_ERROR_NOT_WELL_FORMED);
}

TEST(XmlLoadErrors, PositionPointsIntoTheText) {
  const LPCWSTR text = _T("<a><b></a>");
  CQXmlParseInfo info;
  CQXmlNode node;
  node.Load(text, &info);
  EXPECT_EQ(info.pErrorPosition, text + 6);  // the foreign closing tag
}

TEST(XmlLoadDocument, InstructionsJoinTheDocument) {
  CQXmlNode doc;
  doc.SetKind(QXML_DOCUMENT);
  doc.SetDocument(&doc);
  CQXmlNode* root = doc.AppendChild(std::make_unique<CQXmlNode>());
  CQXmlParseInfo info;
  root->Load(_T("<?xml version='1.0' encoding=\"UTF-16\"?><r>1</r>"), &info);
  ASSERT_FALSE(info.bError);
  const auto instructions = doc.FindChildren(_T("xml"));
  ASSERT_EQ(instructions.size(), 1u);
  EXPECT_EQ(instructions[0]->GetKind(), QXML_PROCESSING_INSTRUCTION);
  EXPECT_EQ(Flat(*instructions[0]), _T("<?xml version=\"1.0\" encoding=\"UTF-16\" ?>"));
  EXPECT_EQ(Flat(*root), _T("<r>1</r>"));
}

// The element starts come in document order, one per element begun, a nameless one included,
// and none for comments, instructions or closing tags.
TEST(XmlLoadPositions, ElementStartsAreRecordedInDocumentOrder) {
  const CQWString text = _T("<?xml v='1'?><!--c--><r a='<x>'><b/><c>1<!--d--></c>< ><e/></ ></r>");
  std::vector<LPCWSTR> starts;
  CQXmlParseInfo info;
  info.pElementStarts = &starts;
  CQXmlNode node;
  ASSERT_NE(node.Load(text.c_str(), text.size(), &info), nullptr);
  ASSERT_FALSE(info.bError);
  std::vector<size_t> offsets;
  for (const LPCWSTR p : starts) offsets.push_back(static_cast<size_t>(p - text.c_str()));
  EXPECT_EQ(offsets, (std::vector<size_t>{text.find(_T("<r")), text.find(_T("<b")), text.find(_T("<c")),
                                          text.find(_T("< >")), text.find(_T("<e"))}));
  EXPECT_EQ(node.GetChildCount(), 2u) << "the nameless element and its child are dropped from the tree";
}

CQWString Nested(int nLevels) {
  CQWString text;
  for (int i = 0; i < nLevels; ++i) text += _T("<n>");
  text += _T("x");
  for (int i = 0; i < nLevels; ++i) text += _T("</n>");
  return text;
}

int Depth(const CQXmlNode& node) {
  int depth = 1;
  for (const CQXmlNode* p = &node; p->GetChildCount() > 0; p = p->GetChildren()[0]) ++depth;
  return depth;
}

TEST(XmlLoadDepth, NestingIsCappedAsAParseErrorKeepingTheTree) {
  struct Case {
    int nLevels;
    bool bError;
    int nDepthKept;
  } cases[] = {{QXML_MAX_DEPTH, false, QXML_MAX_DEPTH},
               {QXML_MAX_DEPTH + 1, true, QXML_MAX_DEPTH},
               {300, true, QXML_MAX_DEPTH},
               {200000, true, QXML_MAX_DEPTH}};  // far beyond what the stack would hold
  for (const Case& c : cases) {
    const CQWString text = Nested(c.nLevels);
    CQXmlParseInfo info;
    CQXmlNode node;
    const LPCWSTR next = node.Load(text.c_str(), text.size(), &info);
    EXPECT_EQ(info.bError, c.bError) << c.nLevels;
    EXPECT_EQ(next == nullptr, c.bError) << c.nLevels;
    if (c.bError) {
      EXPECT_EQ(info.nErrorCode, QXML_ERROR_TOO_DEEP);
    }
    EXPECT_EQ(Depth(node), c.nDepthKept) << c.nLevels;
  }
}

// Every prefix of a document that uses every construct, each in a buffer of exactly its length
// with no terminator: the parse may stop anywhere but must stay inside the buffer (the address
// sanitizer reports any read past it).
TEST(XmlLoadBounds, EveryTruncationStaysInsideTheText) {
  const CQWString full =
      _T("<?xml version=\"1.0\" a=b?>\r\n<!-- note -->\r\n<error k='&lt;' u=v w>\r\n\t")
      _T("<![CDATA[raw <x>]]><e>a&amp;b</e><f/><g x=\"\\\"\"></ g>text</error>");
  for (bool bForce : {false, true}) {
    for (size_t n = 0; n <= full.size(); ++n) {
      std::vector<WCHAR> buffer(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      const LPCWSTR begin = buffer.empty() ? nullptr : buffer.data();
      CQXmlParseInfo info;
      info.bForceParse = bForce;
      info.chEscape = _T('\\');
      info.bTrimValues = true;
      CQXmlNode node;
      const LPCWSTR next = node.Load(begin, n, &info);
      if (next) {
        EXPECT_GE(next, begin);
        EXPECT_LE(next, begin + n);
      }
      if (info.bError) {
        EXPECT_GE(info.pErrorPosition, begin);
        EXPECT_LE(info.pErrorPosition, begin + n);
      }
    }
  }
}

}  // namespace
