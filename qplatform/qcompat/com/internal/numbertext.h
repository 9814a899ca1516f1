// Numbers as VARIANT text: the parse and the shortest form that BSTR coercions use. The decimal
// point is '.' and ',' groups digits whatever the locale (the English form). Not exported.
#pragma once

#include <string>
#include <string_view>

namespace qcompat {

// value = (negative ? -1 : 1) * digits * 10^exponent; digits has no leading or trailing zeros and
// is empty for zero.
struct ParsedNumber {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// Blanks around, an optional sign, digits (',' between them in the whole part), an optional
// fraction and an optional exponent. False for anything else.
bool ParseNumberText(std::u16string_view text, ParsedNumber* out);

// The common form of an integer, read at once: blanks around, an optional sign and at most 18
// digits, nothing else. False for every other text, which ParseNumberText then reads; where both
// read a text they give the same value.
bool ParsePlainInteger(std::u16string_view text, long long* out);

// The value rounded half to even; false when it does not fit in 127 bits.
bool RoundToInteger(const ParsedNumber& number, __int128* out);

// The nearest double; false when it overflows (a value too small for a double is 0).
bool ToDouble(const ParsedNumber& number, double* out);

// The platform's shortest form with at most `significant` digits, like printf's %G: "0.1",
// "1.23456789012346E+17", "1E-05".
std::u16string FormatReal(double value, int significant);

std::u16string FormatInteger(__int128 value);

}  // namespace qcompat
