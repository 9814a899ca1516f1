// Numbers as the XML form and the text form write them: integers in decimal, reals as the
// shortest text that reads back to the same bits (INF, -INF and NaN spelled out, a NaN other than
// the canonical quiet one as its bit pattern), currency and decimals exactly, error codes in
// hexadecimal. Each Parse function reads exactly what its Text function writes (and the same
// numbers in other plain spellings, such as leading zeros), and is false for anything else.
#pragma once

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

CQWString KSignedText(LONGLONG n);
CQWString KUnsignedText(ULONGLONG n);
// A decimal integer from lo to hi: an optional "-" and digits, nothing else.
bool KParseSigned(CQWStringView text, LONGLONG lo, LONGLONG hi, LONGLONG& n);
bool KParseUnsigned(CQWStringView text, ULONGLONG hi, ULONGLONG& n);

// Reals by reference: on 32-bit x86 a real passed by value goes through the x87 stack, which
// makes a signalling NaN quiet and so changes its bits.
CQWString KDoubleText(const double& d);
bool KParseDouble(CQWStringView text, double& d);
CQWString KFloatText(const float& f);
bool KParseFloat(CQWStringView text, float& f);

// Currency: the amount with up to four decimals, trailing zeros left out ("-12.5").
CQWString KCurrencyText(const CY& cy);
bool KParseCurrency(CQWStringView text, CY& cy);

// A DECIMAL with as many decimals as its scale ("1.50" has scale 2), "-" for the sign bit even
// on zero.
CQWString KDecimalText(const DECIMAL& dec);
bool KParseDecimal(CQWStringView text, DECIMAL& dec);

// An error code as "0x" and eight upper-case hexadecimal digits.
CQWString KErrorCodeText(SCODE scode);
bool KParseErrorCode(CQWStringView text, SCODE& scode);
