// Numbers in attribute arguments (member ids, locale ids, default values), read and checked
// against the range of the type they are for. A number that does not fit throws IdlError, so that
// nothing is silently truncated into the type library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lexer.h"
#include "qcompat/com/varianttypes.h"

namespace qidl {

// The values of an integer type. A hexadecimal number spells bits, as in C, so for a signed type
// it may reach the unsigned maximum of the same width (0xFFFFFFFF is a DISPID of -1).
struct IntegerRange {
  const char* type;  // named in the message
  std::int64_t min;
  std::uint64_t max;
  std::uint64_t hexMax;
};

inline constexpr IntegerRange kDispidRange = {"DISPID", INT32_MIN, INT32_MAX, UINT32_MAX};
inline constexpr IntegerRange kLcidRange = {"LCID", 0, UINT32_MAX, UINT32_MAX};

// The range of an integer default value stored as `vt`.
const IntegerRange& RangeOf(VARTYPE vt);

// `arg` as one number token, optionally after '-': decimal, 0x hexadecimal or 0 octal. `what`
// names it in the messages ("a member id"). The result holds the value's bits: a value above
// INT64_MAX (an unsigned hyper) comes back as its two's complement.
std::int64_t ParseInteger(const std::vector<Token>& arg, const std::string& file, int line, const std::string& what,
                          const IntegerRange& range);

// `arg` as one number token, optionally after '-', that fits a double, or a float when `vt` is
// VT_R4. Too small a magnitude rounds towards zero, as a C compiler reads it.
double ParseReal(const std::vector<Token>& arg, const std::string& file, int line, const std::string& what,
                 VARTYPE vt);

}  // namespace qidl
