// One entity of an XML entity table, and the default table: the five characters that XML text must
// not hold literally. A table is an array of entities ended by an entity whose character is 0.
#pragma once

#include "qcompat/base/base.h"

struct CQXmlEntity {
  WCHAR chEntity;           // the character the reference stands for; 0 ends a table
  WCHAR szReference[10];    // the reference text, NUL-terminated, at most 9 characters
  int nReferenceLength;     // the number of characters of szReference
};

// Built at compile time, so it exists before any static initialiser of the module needs it.
inline constexpr CQXmlEntity g_xmlDefaultEntities[] = {
    {_T('&'), _T("&amp;"), 5},
    {_T('"'), _T("&quot;"), 6},
    {_T('\''), _T("&apos;"), 6},
    {_T('<'), _T("&lt;"), 4},
    {_T('>'), _T("&gt;"), 4},
    {0, _T(""), 0},
};
