// The C library's wide-character classification and case mapping for WCHAR, as the platform's C
// run-time answers them in its default "C" locale: letters and digits are those of Unicode (é,
// Greek, CJK and the superscript digits ¹ ² ³ count), while case mapping changes only a to z.
// Like wcs.h these are C++ overloads beside glibc's wint_t functions, whose "C" locale knows only
// ASCII, so that the same calls compile and answer alike on both platforms. Any thread may call
// them; they hold no state of the caller's.
#pragma once

#include <cwctype>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Non-zero for a letter or digit. A UTF-16 unit is classified alone: surrogates are neither.
QCOMPAT_CXX_API int iswalnum(WCHAR c);
// The upper-case form of a to z; every other unit as it is.
QCOMPAT_CXX_API wint_t towupper(WCHAR c);
