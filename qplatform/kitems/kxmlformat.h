// The names of the XML form that are not value types (XMLFORMAT.md describes the whole form).
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qxmloptions.h"

inline constexpr WCHAR KXML_ITEM[] = _T("item");  // an item: its values as child elements
inline constexpr WCHAR KXML_ENUM[] = _T("enum");  // an enumeration: its entries as child elements
inline constexpr WCHAR KXML_NAME[] = _T("name");  // attribute of an item's value: the value's name
inline constexpr WCHAR KXML_TYPE[] = _T("type");  // attribute of an item element: its type name

// The deepest element the XML reader (CQXmlNode) accepts; the root is at depth 1.
inline constexpr int KXML_MAX_DEPTH = QXML_MAX_DEPTH;
