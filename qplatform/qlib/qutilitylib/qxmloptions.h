// The settings of CQXmlNode::Load (CQXmlParseInfo, which Load also fills with the first error) and
// of CQXmlNode::GetXML (CQXmlWriteOptions), and the default write options.
#pragma once

#include <vector>

#include "qlib/qutilitylib/qwstring.h"
#include "qlib/qutilitylib/qxmlentity.h"

// Parse error codes recorded in CQXmlParseInfo::nErrorCode.
enum QXmlParseError {
  QXML_ERROR_NONE = 0,
  QXML_ERROR_NOT_CLOSED = 1,        // "/" not followed by ">"
  QXML_ERROR_CLOSING_TAG = 2,       // the text ends before the element's closing tag
  QXML_ERROR_NOT_WELL_FORMED = 3,   // a closing tag names another element
  QXML_ERROR_ATTRIBUTE = 4,         // an attribute name runs to the end of the text
  QXML_ERROR_TOO_DEEP = 5,          // elements nested deeper than QXML_MAX_DEPTH
};

// Load parses error information that other components send back, so nesting is bounded: a
// document nested deeper than this stops with QXML_ERROR_TOO_DEEP instead of exhausting the stack.
inline constexpr int QXML_MAX_DEPTH = 256;

struct CQXmlParseInfo {
  bool bTrimValues = false;
  bool bDecodeEntities = true;
  const CQXmlEntity* pEntities = g_xmlDefaultEntities;
  WCHAR chEscape = 0;        // 0: none; else dropped, and the character after it taken literally
  bool bForceParse = false;  // a closing tag of another element is skipped instead of an error
  // When set, Load appends the position of every element's "<", in the order the elements start
  // (one dropped for having no name included), so that a caller checking the tree it built can
  // say where in the text each element stands.
  std::vector<LPCWSTR>* pElementStarts = nullptr;

  // Filled by Load; only the first error is kept.
  bool bError = false;
  LPCWSTR pErrorPosition = nullptr;  // into the parsed text
  int nErrorCode = QXML_ERROR_NONE;
  CQWString strErrorText;
};

struct CQXmlWriteOptions {
  bool bLineBreaks = true;  // each node on a new line, indented by one tab per level
  bool bEncodeEntities = true;
  WCHAR chQuote = _T('"');  // around attribute values
  const CQXmlEntity* pEntities = g_xmlDefaultEntities;
  int nIndentBase = 0;      // the nesting level of the node written first
};

// Shared read-only by every thread.
inline constexpr CQXmlWriteOptions g_xmlDefaultWriteOptions{};
