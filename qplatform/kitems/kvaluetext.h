// Scalar values in the XML form: the element name of each type and the text of its value (see
// XMLFORMAT.md). Objects (item and enum elements) are the XML writer's and reader's own.
#pragma once

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

// The element name of a scalar type ("i4", "bstr", ...); null for a type that is not scalar.
LPCWSTR KScalarElement(VARTYPE vt);
// The scalar type an element name stands for; false for any other name.
bool KScalarType(CQWStringView element, VARTYPE& vt);

// The text of a scalar value, before the XML escapes (a BSTR's own text; empty for VT_EMPTY and
// VT_NULL).
CQWString KScalarText(const VARIANT& var);
// The value of type vt that text spells, into var (which holds nothing yet); false when the text
// spells none, with strExpected saying what a value of that type looks like.
bool KParseScalar(VARTYPE vt, CQWStringView text, VARIANT& var, CQWString& strExpected);
