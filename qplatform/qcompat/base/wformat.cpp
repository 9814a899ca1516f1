#include "qcompat/base/internal/wformat.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qcompat/base/internal/utf.h"

namespace qcompat {
namespace {

enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kPtr, kLongDouble, kWide };

// One parsed conversion. Width and precision of -2 mean '*' (taken from the arguments), -1 absent.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
  char16_t conv = 0;
};

constexpr int kStar = -2;

bool ParseNumber(std::u16string_view s, size_t& i, int& value) {
  long long v = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    v = v * 10 + (s[i++] - u'0');
    if (v > INT_MAX) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// Parses the conversion that starts at s[i] (just after '%'); i ends after its letter.
bool ParseConversion(std::u16string_view s, size_t& i, Conversion& conversion) {
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'-') conversion.left = true;
    else if (c == u'+') conversion.plus = true;
    else if (c == u' ') conversion.space = true;
    else if (c == u'#') conversion.alt = true;
    else if (c == u'0') conversion.zero = true;
    else break;
  }
  if (i < s.size() && s[i] == u'*') {
    conversion.width = kStar;
    ++i;
  } else if (i < s.size() && s[i] >= u'1' && s[i] <= u'9') {
    if (!ParseNumber(s, i, conversion.width)) return false;
  }
  if (i < s.size() && s[i] == u'.') {
    ++i;
    if (i < s.size() && s[i] == u'*') {
      conversion.precision = kStar;
      ++i;
    } else {
      conversion.precision = 0;
      if (!ParseNumber(s, i, conversion.precision)) return false;
    }
  }
  auto next = [&](size_t k) { return i + k < s.size() ? s[i + k] : u'\0'; };
  switch (next(0)) {
    case u'h':
      if (next(1) == u'h') { conversion.size = Size::kChar; i += 2; }
      else { conversion.size = Size::kShort; i += 1; }
      break;
    case u'l':
      if (next(1) == u'l') { conversion.size = Size::kLongLong; i += 2; }
      else { conversion.size = Size::kLong; i += 1; }
      break;
    case u'L': conversion.size = Size::kLongDouble; i += 1; break;
    case u'w': conversion.size = Size::kWide; i += 1; break;
    case u'I':
      if (next(1) == u'6' && next(2) == u'4') { conversion.size = Size::kLongLong; i += 3; }
      else if (next(1) == u'3' && next(2) == u'2') { conversion.size = Size::kInt32; i += 3; }
      else { conversion.size = Size::kPtr; i += 1; }
      break;
    case u'z': case u't': case u'j': conversion.size = Size::kPtr; i += 1; break;
    default: break;
  }
  if (i >= s.size()) return false;
  conversion.conv = s[i++];
  switch (conversion.conv) {
    case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
    case u'c': case u'C': case u's': case u'S': case u'p':
    case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
    case u'%':
      return true;
    default:
      return false;  // %n is refused as the run-time refuses it; unknown letters too
  }
}

bool IsInteger(char16_t c) {
  return c == u'd' || c == u'i' || c == u'u' || c == u'o' || c == u'x' || c == u'X';
}
bool IsFloat(char16_t c) {
  return c == u'e' || c == u'E' || c == u'f' || c == u'F' || c == u'g' || c == u'G' ||
         c == u'a' || c == u'A';
}
bool IsNarrowString(const Conversion& conversion) {
  if (conversion.size == Size::kShort) return true;
  if (conversion.size == Size::kLong || conversion.size == Size::kWide) return false;
  return conversion.conv == u'S' || conversion.conv == u'C';
}

ArgKind ValueKind(const Conversion& conversion) {
  if (IsFloat(conversion.conv)) return ArgKind::kDouble;
  if (conversion.conv == u's' || conversion.conv == u'S' || conversion.conv == u'p') return ArgKind::kPointer;
  if (IsInteger(conversion.conv)) {
    if (conversion.size == Size::kLongLong) return ArgKind::kInt64;
    if (conversion.size == Size::kPtr) return ArgKind::kIntPtr;
  }
  return ArgKind::kInt;
}

// Writes conversions into any text that can append (FormattedText, CountedText, std::u16string).
template <class Out>
class Writer {
 public:
  explicit Writer(Out& out) : out_(out) {}

  // Pads the conversion to its width as the flags say: its sign or prefix (head), the zeros its
  // precision asks for, then its body.
  bool Emit(const Conversion& conversion, std::u16string_view head, size_t zeros, std::u16string_view body) {
    const size_t len = head.size() + zeros + body.size();
    const size_t pad = conversion.width > 0 && static_cast<size_t>(conversion.width) > len ? conversion.width - len : 0;
    if (out_.size() + len + pad > static_cast<size_t>(INT_MAX)) return false;
    if (!conversion.left && !conversion.zero) out_.append(pad, u' ');
    out_.append(head);
    if (conversion.zero && !conversion.left) out_.append(pad, u'0');
    out_.append(zeros, u'0');
    out_.append(body);
    if (conversion.left) out_.append(pad, u' ');
    return true;
  }
  bool Emit(const Conversion& conversion, std::u16string_view head, std::u16string_view body) {
    return Emit(conversion, head, 0, body);
  }
  void Literal(std::u16string_view text) { out_.append(text); }
  size_t size() const { return out_.size(); }

 private:
  Out& out_;
};

// The digits of v in base, written at the end of buf.
std::u16string_view Digits(unsigned long long v, unsigned base, bool upper, char16_t (&buf)[64]) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t start = sizeof buf / sizeof buf[0];
  do {
    buf[--start] = static_cast<char16_t>(set[v % base]);
    v /= base;
  } while (v);
  return std::u16string_view(buf + start, sizeof buf / sizeof buf[0] - start);
}

template <class Out>
bool FormatInteger(Writer<Out>& w, Conversion conversion, FormatArgs& args) {
  const bool is_signed = conversion.conv == u'd' || conversion.conv == u'i';
  unsigned long long magnitude;
  bool negative = false;
  long long sv;
  switch (ValueKind(conversion)) {
    case ArgKind::kInt64: sv = args.Int64(); break;
    case ArgKind::kIntPtr: sv = args.IntPtr(); break;
    default: {
      // Narrowed to the size the modifier names, then widened with or without sign.
      const int v = args.Int();
      if (conversion.size == Size::kShort) {
        sv = is_signed ? static_cast<long long>(static_cast<short>(v)) : static_cast<unsigned short>(v);
      } else if (conversion.size == Size::kChar) {
        sv = is_signed ? static_cast<long long>(static_cast<signed char>(v)) : static_cast<unsigned char>(v);
      } else if (is_signed) {
        sv = v;
      } else {
        sv = static_cast<unsigned int>(v);
      }
    }
  }
  if (is_signed && sv < 0) {
    negative = true;
    magnitude = 0ULL - static_cast<unsigned long long>(sv);
  } else {
    magnitude = static_cast<unsigned long long>(sv);
  }
  const unsigned base = conversion.conv == u'o' ? 8 : (conversion.conv == u'x' || conversion.conv == u'X') ? 16 : 10;
  char16_t digits[64];
  std::u16string_view body;
  if (!(conversion.precision == 0 && magnitude == 0)) body = Digits(magnitude, base, conversion.conv == u'X', digits);
  size_t zeros = 0;  // the precision's leading zeros
  if (conversion.precision >= 0) {
    if (static_cast<size_t>(conversion.precision) > body.size()) {
      if (conversion.precision > INT_MAX / 2) return false;
      zeros = conversion.precision - body.size();
    }
    conversion.zero = false;
  }
  char16_t headText[3];
  size_t head = 0;
  if (negative) headText[head++] = u'-';
  else if (is_signed && conversion.plus) headText[head++] = u'+';
  else if (is_signed && conversion.space) headText[head++] = u' ';
  if (conversion.alt && magnitude != 0 && (conversion.conv == u'x' || conversion.conv == u'X')) {
    headText[head++] = u'0';
    headText[head++] = static_cast<char16_t>(conversion.conv);
  }
  if (conversion.alt && conversion.conv == u'o' && zeros == 0 && (body.empty() || body[0] != u'0')) zeros = 1;
  return w.Emit(conversion, std::u16string_view(headText, head), zeros, body);
}

template <class Out>
bool FormatPointer(Writer<Out>& w, Conversion conversion, FormatArgs& args) {
  const auto v = reinterpret_cast<std::uintptr_t>(args.Pointer());
  char16_t digits[64];
  const std::u16string_view body = Digits(v, 16, true, digits);
  return w.Emit(conversion, conversion.alt ? u"0x" : u"", sizeof(void*) * 2 - body.size(), body);
}

template <class Out>
bool FormatString(Writer<Out>& w, const Conversion& conversion, FormatArgs& args) {
  const void* p = args.Pointer();
  const size_t limit = conversion.precision >= 0 ? static_cast<size_t>(conversion.precision) : SIZE_MAX;
  if (IsNarrowString(conversion)) {
    const char* s = p ? static_cast<const char*>(p) : "(null)";
    size_t n = strnlen(s, limit);
    // Stop at a character boundary when the precision cuts into a multi-byte sequence.
    if (n == limit && s[n] != '\0') {
      while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    return w.Emit(conversion, u"", FromUtf8(std::string_view(s, n)));
  }
  const WCHAR* s = p ? static_cast<const WCHAR*>(p) : u"(null)";
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return w.Emit(conversion, u"", std::u16string_view(s, n));
}

template <class Out>
bool FormatChar(Writer<Out>& w, const Conversion& conversion, FormatArgs& args) {
  const int v = args.Int();
  if (IsNarrowString(conversion)) {
    const char c = static_cast<char>(v);
    return w.Emit(conversion, u"", FromUtf8(std::string_view(&c, 1)));
  }
  const char16_t c = static_cast<char16_t>(v);
  return w.Emit(conversion, u"", std::u16string_view(&c, 1));
}

// Floating point goes through the C library's narrow formatter with the same flags.
template <class Out>
bool FormatFloat(Writer<Out>& w, const Conversion& conversion, FormatArgs& args) {
  const double v = args.Double();
  std::string fmt = "%";
  if (conversion.left) fmt += '-';
  if (conversion.plus) fmt += '+';
  if (conversion.space) fmt += ' ';
  if (conversion.alt) fmt += '#';
  if (conversion.zero) fmt += '0';
  if (conversion.width > 0) fmt += std::to_string(conversion.width);
  if (conversion.precision >= 0) {
    fmt += '.';
    fmt += std::to_string(conversion.precision);
  }
  fmt += static_cast<char>(conversion.conv);
  const int n = std::snprintf(nullptr, 0, fmt.c_str(), v);
  if (n < 0) return false;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), fmt.c_str(), v);
  text.resize(static_cast<size_t>(n));
  Conversion plain;  // the C library already applied width and flags
  return w.Emit(plain, u"", std::u16string(text.begin(), text.end()));
}

template <class Out>
bool FormatConversion(Writer<Out>& w, Conversion conversion, FormatArgs& args) {
  if (conversion.conv == u'%') return w.Emit(Conversion{}, u"", u"%");
  if (conversion.width == kStar) {
    const int v = args.Int();
    if (v < 0) {
      conversion.left = true;
      conversion.width = v == INT_MIN ? INT_MAX : -v;
    } else {
      conversion.width = v;
    }
  }
  if (conversion.precision == kStar) {
    const int v = args.Int();
    conversion.precision = v < 0 ? -1 : v;
  }
  if (conversion.left) conversion.zero = false;
  if (IsInteger(conversion.conv)) return FormatInteger(w, conversion, args);
  if (IsFloat(conversion.conv)) return FormatFloat(w, conversion, args);
  switch (conversion.conv) {
    case u'p': return FormatPointer(w, conversion, args);
    case u's': case u'S': return FormatString(w, conversion, args);
    default: return FormatChar(w, conversion, args);  // c, C
  }
}

template <class Out>
bool FormatInto(Out& out, const WCHAR* format, FormatArgs& args) {
  const std::u16string_view s(format);
  Writer<Out> w(out);
  for (size_t i = 0; i < s.size();) {
    const size_t pct = s.find(u'%', i);
    if (pct == std::u16string_view::npos) {
      w.Literal(s.substr(i));
      break;
    }
    w.Literal(s.substr(i, pct - i));
    i = pct + 1;
    Conversion conversion;
    if (!ParseConversion(s, i, conversion) || !FormatConversion(w, conversion, args)) return false;
  }
  return w.size() <= static_cast<size_t>(INT_MAX);
}

}  // namespace

void FormattedText::Grow(size_t more) {
  const size_t capacity = std::max(size_ + more, capacity_ * 2);
  if (heap_.empty()) {
    heap_.resize(capacity);
    std::copy_n(data_, size_, heap_.data());
  } else {
    heap_.resize(capacity);
  }
  data_ = heap_.data();
  capacity_ = capacity;
}

bool FormatWide(std::u16string& out, const WCHAR* format, FormatArgs& args) { return FormatInto(out, format, args); }
bool FormatWide(FormattedText& out, const WCHAR* format, FormatArgs& args) { return FormatInto(out, format, args); }
bool FormatWide(CountedText& out, const WCHAR* format, FormatArgs& args) { return FormatInto(out, format, args); }

bool ConversionArgKinds(std::u16string_view spec_text, std::vector<ArgKind>& kinds) {
  size_t i = 0;
  Conversion conversion;
  if (!ParseConversion(spec_text, i, conversion) || i != spec_text.size() || conversion.conv == u'%') return false;
  kinds.clear();
  if (conversion.width == kStar) kinds.push_back(ArgKind::kInt);
  if (conversion.precision == kStar) kinds.push_back(ArgKind::kInt);
  kinds.push_back(ValueKind(conversion));
  return true;
}

}  // namespace qcompat
