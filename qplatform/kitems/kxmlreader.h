// The XML reader: the text of the XML form (XMLFORMAT.md) into a new content, read with
// CQXmlNode. Nested items and enumerations become new objects; nothing existing is touched, so a
// caller that swaps the content in only after success is left as it was by any failure.
//
// Anything that is not exactly this form fails with CQException: KERR_XML_SYNTAX for text that
// is not well-formed XML, KERR_XML_CONTENT for XML that is not an item's or an enumeration's form
// (unknown elements or attributes, values their type cannot have, a name given twice, text outside
// the values). The description starts with the line and column where the fault is ("Line 3,
// column 5 of the XML text: ..."), and the entry carries them as the values "Line" and "Column".
#pragma once

#include <vector>

#include "kcontent.h"
#include "qlib/qutilitylib/qwstring.h"

SKItemContent KReadItemXml(CQWStringView xml);
std::vector<CKValue> KReadEnumXml(CQWStringView xml);
