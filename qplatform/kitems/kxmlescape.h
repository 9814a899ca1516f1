// Texts inside the XML form: the markup characters as entities, and every unit XML cannot carry
// (controls, NUL, lone surrogates, U+FFFE and U+FFFF) as a character reference, so that any text
// a BSTR holds comes back unit for unit. XMLFORMAT.md lists the rules.
#pragma once

#include <cstddef>

#include "qlib/qutilitylib/qwstring.h"

// The text as element content (bAttribute false: tab and line feed stay as they are) or as an
// attribute value in quotation marks (tab, line feed and the quotation mark escaped too).
CQWString KXmlEscape(CQWStringView text, bool bAttribute);

// Undoes KXmlEscape, and reads any of the five entities and any character reference
// ("&#65;", "&#x41;"). False at the first "&" that starts none of these; *pnBadAt is its offset.
bool KXmlUnescape(CQWStringView text, CQWString& out, size_t* pnBadAt);
