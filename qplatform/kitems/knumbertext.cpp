// Number texts: std::to_chars and std::from_chars for integers and reals (shortest round-trip
// forms), exact decimal arithmetic on the currency and DECIMAL representations.
#include "knumbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

CQWString Widen(const char* first, const char* last) {
  CQWString text;
  text.reserve(static_cast<size_t>(last - first));
  for (const char* p = first; p < last; ++p) text.push_back(static_cast<WCHAR>(*p));
  return text;
}

// The text as ASCII for from_chars; false when it holds anything else.
bool Narrow(CQWStringView text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (const WCHAR c : text) {
    if (c >= 0x80) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

bool IsDigit(WCHAR c) { return c >= _T('0') && c <= _T('9'); }

bool AllDigits(CQWStringView text) {
  if (text.empty()) return false;
  for (const WCHAR c : text)
    if (!IsDigit(c)) return false;
  return true;
}

template <class T>
bool ParseInteger(CQWStringView text, T& n) {
  std::string narrow;
  if (text.empty() || !Narrow(text, narrow)) return false;
  const char* last = narrow.data() + narrow.size();
  const auto [end, error] = std::from_chars(narrow.data(), last, n);
  return error == std::errc() && end == last;
}

// A real's bits are read from and written to its memory as integers, and a NaN is told by its
// bits: on 32-bit x86 a real loaded as a floating-point value goes through the x87 stack, which
// makes a signalling NaN quiet (0x7FF0000000000001 comes back as 0x7FF8000000000001).
template <class T, class Bits>
Bits BitsOf(const T& value) {
  static_assert(sizeof(T) == sizeof(Bits));
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

template <class T, class Bits>
void StoreBits(Bits bits, T& value) {
  static_assert(sizeof(T) == sizeof(Bits));
  std::memcpy(&value, &bits, sizeof value);
}

// All exponent bits set and a mantissa that is not zero.
template <class T, class Bits>
bool IsNaNBits(Bits bits) {
  constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
  return (bits & ~kSign) > BitsOf<T, Bits>(std::numeric_limits<T>::infinity());
}

constexpr std::uint64_t kDoubleQuietNaN = 0x7FF8000000000000ULL;
constexpr std::uint32_t kFloatQuietNaN = 0x7FC00000U;

CQWString HexBits(std::uint64_t bits, int nDigits) {
  static const WCHAR kHex[] = _T("0123456789ABCDEF");
  CQWString text(_T("NaN(0x"));
  for (int i = nDigits - 1; i >= 0; --i) text.push_back(kHex[(bits >> (4 * i)) & 0xF]);
  text.push_back(_T(')'));
  return text;
}

bool ParseHexDigits(CQWStringView text, std::uint64_t& bits) {
  bits = 0;
  for (const WCHAR c : text) {
    unsigned digit;
    if (IsDigit(c))
      digit = static_cast<unsigned>(c - _T('0'));
    else if (c >= _T('A') && c <= _T('F'))
      digit = static_cast<unsigned>(c - _T('A') + 10);
    else if (c >= _T('a') && c <= _T('f'))
      digit = static_cast<unsigned>(c - _T('a') + 10);
    else
      return false;
    bits = bits << 4 | digit;
  }
  return !text.empty();
}

// INF, -INF, NaN and NaN(0x<bits>) with exactly nDigits hexadecimal digits; true when the text
// is one of them, ok then saying whether it was well-formed.
template <class T, class Bits>
bool ParseSpecial(CQWStringView text, int nDigits, Bits quietNaN, T& value, bool& ok) {
  ok = true;
  if (text == _T("INF")) {
    value = INFINITY;
  } else if (text == _T("-INF")) {
    value = -INFINITY;
  } else if (text == _T("NaN")) {
    StoreBits<T, Bits>(quietNaN, value);
  } else if (text.substr(0, 6) == _T("NaN(0x")) {
    std::uint64_t bits = 0;
    ok = text.size() == static_cast<size_t>(7 + nDigits) && text.back() == _T(')') &&
         ParseHexDigits(text.substr(6, static_cast<size_t>(nDigits)), bits) &&
         IsNaNBits<T, Bits>(static_cast<Bits>(bits));
    if (ok) StoreBits<T, Bits>(static_cast<Bits>(bits), value);
  } else {
    return false;
  }
  return true;
}

template <class T, class Bits>
CQWString RealText(const T& value, int nNaNDigits, Bits quietNaN) {
  const Bits bits = BitsOf<T, Bits>(value);
  if (IsNaNBits<T, Bits>(bits)) return bits == quietNaN ? CQWString(_T("NaN")) : HexBits(bits, nNaNDigits);
  if (std::isinf(value)) return value > 0 ? _T("INF") : _T("-INF");
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? Widen(buffer, end) : CQWString();
}

template <class T, class Bits>
bool ParseReal(CQWStringView text, int nNaNDigits, Bits quietNaN, T& value) {
  bool ok = false;
  if (ParseSpecial<T, Bits>(text, nNaNDigits, quietNaN, value, ok)) return ok;
  // from_chars would also take "inf", "nan" and others; only digits, sign, point and exponent
  // spell a finite number here.
  if (text.empty() || !(IsDigit(text[0]) || text[0] == _T('-') || text[0] == _T('.'))) return false;
  for (const WCHAR c : text)
    if (!IsDigit(c) && c != _T('-') && c != _T('+') && c != _T('.') && c != _T('e') && c != _T('E')) return false;
  std::string narrow;
  Narrow(text, narrow);
  const char* last = narrow.data() + narrow.size();
  const auto [end, error] = std::from_chars(narrow.data(), last, value);
  return error == std::errc() && end == last;
}

// A 96-bit unsigned number as three 32-bit limbs, least significant first.
struct SKUInt96 {
  std::uint32_t limb[3] = {0, 0, 0};

  bool IsZero() const { return !limb[0] && !limb[1] && !limb[2]; }
  // Divides by 10 and answers the remainder.
  unsigned DivideBy10() {
    std::uint64_t remainder = 0;
    for (int i = 2; i >= 0; --i) {
      const std::uint64_t part = remainder << 32 | limb[i];
      limb[i] = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
    }
    return static_cast<unsigned>(remainder);
  }
  // this = this * 10 + digit; false on overflow past 96 bits.
  bool MultiplyBy10Add(unsigned digit) {
    std::uint64_t carry = digit;
    for (std::uint32_t& part : limb) {
      const std::uint64_t product = static_cast<std::uint64_t>(part) * 10 + carry;
      part = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    return carry == 0;
  }
};

// The digits of a magnitude with nScale of them after a point, at least one before it.
CQWString WithPoint(CQWString digits, size_t nScale) {
  if (digits.size() <= nScale) digits.insert(0, nScale + 1 - digits.size(), _T('0'));
  if (nScale) digits.insert(digits.size() - nScale, 1, _T('.'));
  return digits;
}

// "[-]digits[.digits]": the sign, the digits before and after the point.
bool SplitDecimal(CQWStringView text, bool& bNegative, CQWStringView& whole, CQWStringView& fraction) {
  bNegative = !text.empty() && text[0] == _T('-');
  if (bNegative) text.remove_prefix(1);
  const size_t point = text.find(_T('.'));
  whole = text.substr(0, point);
  fraction = point == CQWStringView::npos ? CQWStringView() : text.substr(point + 1);
  return AllDigits(whole) && (point == CQWStringView::npos || AllDigits(fraction));
}

}  // namespace

CQWString KSignedText(LONGLONG n) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return Widen(buffer, error == std::errc() ? end : buffer);
}

CQWString KUnsignedText(ULONGLONG n) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return Widen(buffer, error == std::errc() ? end : buffer);
}

bool KParseSigned(CQWStringView text, LONGLONG lo, LONGLONG hi, LONGLONG& n) {
  long long value = 0;
  if (!ParseInteger(text, value) || value < lo || value > hi) return false;
  n = value;
  return true;
}

bool KParseUnsigned(CQWStringView text, ULONGLONG hi, ULONGLONG& n) {
  unsigned long long value = 0;
  if (!ParseInteger(text, value) || value > hi) return false;
  n = value;
  return true;
}

CQWString KDoubleText(const double& d) { return RealText<double, std::uint64_t>(d, 16, kDoubleQuietNaN); }

bool KParseDouble(CQWStringView text, double& d) {
  return ParseReal<double, std::uint64_t>(text, 16, kDoubleQuietNaN, d);
}

CQWString KFloatText(const float& f) { return RealText<float, std::uint32_t>(f, 8, kFloatQuietNaN); }

bool KParseFloat(CQWStringView text, float& f) { return ParseReal<float, std::uint32_t>(text, 8, kFloatQuietNaN, f); }

CQWString KCurrencyText(const CY& cy) {
  const bool bNegative = cy.int64 < 0;
  // The magnitude without overflow, also for the most negative amount.
  const std::uint64_t magnitude =
      bNegative ? static_cast<std::uint64_t>(-(cy.int64 + 1)) + 1 : static_cast<std::uint64_t>(cy.int64);
  CQWString text = bNegative ? _T("-") : _T("");
  text += KUnsignedText(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction) {
    CQWString digits = KUnsignedText(fraction);
    digits.insert(0, 4 - digits.size(), _T('0'));
    while (digits.back() == _T('0')) digits.pop_back();
    text += _T('.') + digits;
  }
  return text;
}

bool KParseCurrency(CQWStringView text, CY& cy) {
  bool bNegative = false;
  CQWStringView whole, fraction;
  if (!SplitDecimal(text, bNegative, whole, fraction) || fraction.size() > 4) return false;
  ULONGLONG units = 0, ten_thousandths = 0;
  if (!KParseUnsigned(whole, 922337203685477ULL, units)) return false;
  for (size_t i = 0; i < 4; ++i)
    ten_thousandths = ten_thousandths * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - _T('0')) : 0);
  const std::uint64_t magnitude = units * 10000 + ten_thousandths;
  const std::uint64_t limit = bNegative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
  if (magnitude > limit) return false;
  cy.int64 = bNegative ? static_cast<LONGLONG>(0 - magnitude) : static_cast<LONGLONG>(magnitude);
  return true;
}

CQWString KDecimalText(const DECIMAL& dec) {
  SKUInt96 mantissa;
  mantissa.limb[0] = dec.Lo32;
  mantissa.limb[1] = dec.Mid32;
  mantissa.limb[2] = dec.Hi32;
  CQWString digits;
  do {
    digits.push_back(static_cast<WCHAR>(_T('0') + mantissa.DivideBy10()));
  } while (!mantissa.IsZero());
  digits.assign(digits.rbegin(), digits.rend());
  CQWString text = WithPoint(std::move(digits), dec.scale);
  return (dec.sign & DECIMAL_NEG) ? _T("-") + text : text;
}

bool KParseDecimal(CQWStringView text, DECIMAL& dec) {
  bool bNegative = false;
  CQWStringView whole, fraction;
  if (!SplitDecimal(text, bNegative, whole, fraction) || fraction.size() > 28) return false;
  SKUInt96 mantissa;
  for (const CQWStringView part : {whole, fraction}) {
    for (const WCHAR c : part)
      if (!mantissa.MultiplyBy10Add(static_cast<unsigned>(c - _T('0')))) return false;
  }
  const USHORT wReserved = dec.wReserved;  // where a VARIANT keeps its vt
  std::memset(&dec, 0, sizeof dec);
  dec.wReserved = wReserved;
  dec.scale = static_cast<BYTE>(fraction.size());
  dec.sign = bNegative ? DECIMAL_NEG : 0;
  dec.Lo32 = mantissa.limb[0];
  dec.Mid32 = mantissa.limb[1];
  dec.Hi32 = mantissa.limb[2];
  return true;
}

CQWString KErrorCodeText(SCODE scode) {
  static const WCHAR kHex[] = _T("0123456789ABCDEF");
  const auto bits = static_cast<std::uint32_t>(scode);
  CQWString text(_T("0x"));
  for (int i = 7; i >= 0; --i) text.push_back(kHex[(bits >> (4 * i)) & 0xF]);
  return text;
}

bool KParseErrorCode(CQWStringView text, SCODE& scode) {
  std::uint64_t bits = 0;
  if (text.size() < 3 || text.size() > 10 || (text.substr(0, 2) != _T("0x") && text.substr(0, 2) != _T("0X")) ||
      !ParseHexDigits(text.substr(2), bits))
    return false;
  scode = static_cast<SCODE>(static_cast<std::uint32_t>(bits));
  return true;
}
