#include "numbers.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "diagnostics.h"

namespace qidl {
namespace {

// The number token of `arg` and whether a '-' came before it; throws for anything else.
const Token& NumberOf(const std::vector<Token>& arg, const std::string& file, int line, const std::string& what,
                      bool* negative) {
  *negative = arg.size() == 2 && arg[0].Is("-");
  const std::size_t at = *negative ? 1 : 0;
  if (arg.size() != at + 1 || arg[at].kind != TokenKind::Number)
    throw IdlError(file, line, "expected " + what + ", found " + arg[0].Describe());
  return arg[at];
}

[[noreturn]] void OutOfRange(const std::string& file, int line, const std::string& what, const char* type,
                             bool negative, const Token& number) {
  throw IdlError(file, line,
                 "expected " + what + " that fits " + type + ", found '" + (negative ? "-" : "") + number.text + "'");
}

}  // namespace

const IntegerRange& RangeOf(VARTYPE vt) {
  static constexpr IntegerRange kI1 = {"char", INT8_MIN, INT8_MAX, UINT8_MAX};
  static constexpr IntegerRange kUI1 = {"unsigned char", 0, UINT8_MAX, UINT8_MAX};
  static constexpr IntegerRange kI2 = {"short", INT16_MIN, INT16_MAX, UINT16_MAX};
  static constexpr IntegerRange kUI2 = {"unsigned short", 0, UINT16_MAX, UINT16_MAX};
  static constexpr IntegerRange kBool = {"VARIANT_BOOL", INT16_MIN, INT16_MAX, UINT16_MAX};
  static constexpr IntegerRange kI4 = {"long", INT32_MIN, INT32_MAX, UINT32_MAX};
  static constexpr IntegerRange kUI4 = {"unsigned long", 0, UINT32_MAX, UINT32_MAX};
  static constexpr IntegerRange kI8 = {"hyper", INT64_MIN, INT64_MAX, UINT64_MAX};
  static constexpr IntegerRange kUI8 = {"unsigned hyper", 0, UINT64_MAX, UINT64_MAX};
  switch (vt) {
    case VT_I1: return kI1;
    case VT_UI1: return kUI1;
    case VT_I2: return kI2;
    case VT_UI2: return kUI2;
    case VT_BOOL: return kBool;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT: return kI4;
    case VT_UI4:
    case VT_UINT: return kUI4;
    case VT_UI8: return kUI8;
    default: return kI8;  // 64-bit values (hyper, currency) and whatever else holds a number
  }
}

std::int64_t ParseInteger(const std::vector<Token>& arg, const std::string& file, int line, const std::string& what,
                          const IntegerRange& range) {
  bool negative = false;
  const Token& number = NumberOf(arg, file, line, what, &negative);
  const std::string& text = number.text;
  char* end = nullptr;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0') throw IdlError(file, line, "expected " + what + ", found " + number.Describe());
  if (errno == ERANGE) OutOfRange(file, line, what, range.type, negative, number);
  if (negative) {
    // The magnitude of the most negative value is one more than the largest positive one.
    const std::uint64_t limit = static_cast<std::uint64_t>(-(range.min + 1)) + 1;
    if (range.min >= 0 ? magnitude != 0 : magnitude > limit) OutOfRange(file, line, what, range.type, negative, number);
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude));
  }
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (magnitude > (hex ? range.hexMax : range.max)) OutOfRange(file, line, what, range.type, negative, number);
  return static_cast<std::int64_t>(magnitude);
}

double ParseReal(const std::vector<Token>& arg, const std::string& file, int line, const std::string& what,
                 VARTYPE vt) {
  bool negative = false;
  const Token& number = NumberOf(arg, file, line, what, &negative);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(number.text.c_str(), &end);
  if (*end != '\0') throw IdlError(file, line, "expected " + what + ", found " + number.Describe());
  const bool single = vt == VT_R4;
  if ((errno == ERANGE && std::isinf(value)) || (single && std::fabs(value) > FLT_MAX))
    OutOfRange(file, line, what, single ? "float" : "double", negative, number);
  return negative ? -value : value;
}

}  // namespace qidl
