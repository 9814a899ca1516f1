#include "qcompat/com/internal/numbertext.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace qcompat {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Exponents beyond this are overflow or zero for every target type anyway.
constexpr long kExponentLimit = 100000;

}  // namespace

bool ParseNumberText(std::u16string_view text, ParsedNumber* out) {
  std::size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  ParsedNumber result;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) result.negative = text[i++] == u'-';
  std::string all;  // every mantissa digit, whole part then fraction
  long fraction_digits = 0;
  bool any_digit = false;
  while (i < n && (IsDigit(text[i]) || (text[i] == u',' && any_digit))) {
    if (text[i] != u',') {
      all.push_back(static_cast<char>(text[i]));
      any_digit = true;
    }
    ++i;
  }
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      all.push_back(static_cast<char>(text[i++]));
      ++fraction_digits;
      any_digit = true;
    }
  }
  if (!any_digit) return false;
  long exponent = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative_exponent = text[i++] == u'-';
    if (i >= n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - u'0');
      ++i;
    }
    if (negative_exponent) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n) return false;

  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    *out = ParsedNumber{};
    return true;
  }
  std::size_t last = all.find_last_not_of('0');
  result.digits = all.substr(first, last - first + 1);
  result.exponent = exponent - fraction_digits + static_cast<long>(all.size() - 1 - last);
  *out = std::move(result);
  return true;
}

bool ParsePlainInteger(std::u16string_view text, long long* out) {
  std::size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t first = i;
  long long value = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    if (i - first == 18) return false;  // a 19th digit could overflow: the general reading decides
    value = value * 10 + (text[i] - u'0');
  }
  if (i == first) return false;
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n) return false;
  *out = negative ? -value : value;
  return true;
}

bool RoundToInteger(const ParsedNumber& number, __int128* out) {
  const long length = static_cast<long>(number.digits.size());
  const long whole_length = length + number.exponent;  // digits before the point
  if (number.digits.empty() || whole_length < 0) {
    *out = 0;  // below 0.1
    return true;
  }
  if (whole_length == 0) {
    // From 0.1 to below 1 the first digit decides; exactly 0.5 goes to the even 0.
    const bool up = number.digits[0] > '5' || (number.digits[0] == '5' && length > 1);
    *out = up ? (number.negative ? -1 : 1) : 0;
    return true;
  }
  if (whole_length > 38) return false;
  unsigned __int128 whole = 0;
  for (long k = 0; k < whole_length; ++k) whole = whole * 10 + (k < length ? number.digits[k] - '0' : 0);
  if (whole_length < length) {
    const char next = number.digits[whole_length];
    const bool more = whole_length + 1 < length;  // trailing zeros were stripped
    if (next > '5' || (next == '5' && (more || (whole & 1)))) ++whole;
  }
  if (whole > static_cast<unsigned __int128>(~static_cast<unsigned __int128>(0) >> 1)) return false;
  *out = number.negative ? -static_cast<__int128>(whole) : static_cast<__int128>(whole);
  return true;
}

bool ToDouble(const ParsedNumber& number, double* out) {
  if (number.digits.empty()) {
    *out = number.negative ? -0.0 : 0.0;
    return true;
  }
  const std::string text = number.digits + "e" + std::to_string(number.exponent);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    if (number.exponent + static_cast<long>(number.digits.size()) > 0) return false;
    value = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  *out = number.negative ? -value : value;
  return true;
}

std::u16string FormatReal(double value, int significant) {
  if (value == 0) return u"0";  // also -0
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant);
  std::u16string text;
  if (ec != std::errc()) return text;
  for (const char* p = buffer; p != end; ++p) {
    const char c = *p;
    text.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  return text;
}

std::u16string FormatInteger(__int128 value) {
  const bool negative = value < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  if (negative) text.insert(text.begin(), u'-');
  return text;
}

}  // namespace qcompat
