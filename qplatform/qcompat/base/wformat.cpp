#include "qcompat/base/wformat.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "qcompat/base/utf.h"

namespace qcompat {
namespace {

enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kPtr, kLongDouble, kWide };

// One parsed conversion. Width and precision of -2 mean '*' (taken from the arguments), -1 absent.
struct Spec {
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
bool ParseSpec(std::u16string_view s, size_t& i, Spec& spec) {
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'-') spec.left = true;
    else if (c == u'+') spec.plus = true;
    else if (c == u' ') spec.space = true;
    else if (c == u'#') spec.alt = true;
    else if (c == u'0') spec.zero = true;
    else break;
  }
  if (i < s.size() && s[i] == u'*') {
    spec.width = kStar;
    ++i;
  } else if (i < s.size() && s[i] >= u'1' && s[i] <= u'9') {
    if (!ParseNumber(s, i, spec.width)) return false;
  }
  if (i < s.size() && s[i] == u'.') {
    ++i;
    if (i < s.size() && s[i] == u'*') {
      spec.precision = kStar;
      ++i;
    } else {
      spec.precision = 0;
      if (!ParseNumber(s, i, spec.precision)) return false;
    }
  }
  auto starts = [&](std::u16string_view p) { return s.substr(i, p.size()) == p; };
  if (starts(u"hh")) { spec.size = Size::kChar; i += 2; }
  else if (starts(u"h")) { spec.size = Size::kShort; i += 1; }
  else if (starts(u"ll")) { spec.size = Size::kLongLong; i += 2; }
  else if (starts(u"l")) { spec.size = Size::kLong; i += 1; }
  else if (starts(u"L")) { spec.size = Size::kLongDouble; i += 1; }
  else if (starts(u"w")) { spec.size = Size::kWide; i += 1; }
  else if (starts(u"I64")) { spec.size = Size::kLongLong; i += 3; }
  else if (starts(u"I32")) { spec.size = Size::kInt32; i += 3; }
  else if (starts(u"I") || starts(u"z") || starts(u"t") || starts(u"j")) { spec.size = Size::kPtr; i += 1; }
  if (i >= s.size()) return false;
  spec.conv = s[i++];
  switch (spec.conv) {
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
bool IsNarrowString(const Spec& spec) {
  if (spec.size == Size::kShort) return true;
  if (spec.size == Size::kLong || spec.size == Size::kWide) return false;
  return spec.conv == u'S' || spec.conv == u'C';
}

ArgKind ValueKind(const Spec& spec) {
  if (IsFloat(spec.conv)) return ArgKind::kDouble;
  if (spec.conv == u's' || spec.conv == u'S' || spec.conv == u'p') return ArgKind::kPointer;
  if (IsInteger(spec.conv)) {
    if (spec.size == Size::kLongLong) return ArgKind::kInt64;
    if (spec.size == Size::kPtr) return ArgKind::kIntPtr;
  }
  return ArgKind::kInt;
}

class Writer {
 public:
  explicit Writer(std::u16string& out) : out_(out) {}

  // Pads body (with its sign or prefix split off as head) to the width, as the flags say.
  bool Emit(const Spec& spec, std::u16string_view head, std::u16string_view body) {
    const size_t len = head.size() + body.size();
    const size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > len ? spec.width - len : 0;
    if (out_.size() + len + pad > static_cast<size_t>(INT_MAX)) return false;
    if (spec.left) {
      out_ += head;
      out_ += body;
      out_.append(pad, u' ');
    } else if (spec.zero) {
      out_ += head;
      out_.append(pad, u'0');
      out_ += body;
    } else {
      out_.append(pad, u' ');
      out_ += head;
      out_ += body;
    }
    return true;
  }

 private:
  std::u16string& out_;
};

std::u16string Digits(unsigned long long v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char16_t buf[64];
  size_t n = 0;
  do {
    buf[n++] = static_cast<char16_t>(set[v % base]);
    v /= base;
  } while (v);
  std::u16string s(n, u'0');
  for (size_t k = 0; k < n; ++k) s[k] = buf[n - 1 - k];
  return s;
}

bool FormatInteger(Writer& w, Spec spec, FormatArgs& args) {
  const bool is_signed = spec.conv == u'd' || spec.conv == u'i';
  unsigned long long magnitude;
  bool negative = false;
  long long sv;
  switch (ValueKind(spec)) {
    case ArgKind::kInt64: sv = args.Int64(); break;
    case ArgKind::kIntPtr: sv = args.IntPtr(); break;
    default: {
      // Narrowed to the size the modifier names, then widened with or without sign.
      const int v = args.Int();
      if (spec.size == Size::kShort) {
        sv = is_signed ? static_cast<long long>(static_cast<short>(v)) : static_cast<unsigned short>(v);
      } else if (spec.size == Size::kChar) {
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
  const unsigned base = spec.conv == u'o' ? 8 : (spec.conv == u'x' || spec.conv == u'X') ? 16 : 10;
  std::u16string body;
  if (!(spec.precision == 0 && magnitude == 0)) body = Digits(magnitude, base, spec.conv == u'X');
  if (spec.precision >= 0) {
    if (static_cast<size_t>(spec.precision) > body.size()) {
      if (spec.precision > INT_MAX / 2) return false;
      body.insert(0, spec.precision - body.size(), u'0');
    }
    spec.zero = false;
  }
  std::u16string head;
  if (negative) head = u"-";
  else if (is_signed && spec.plus) head = u"+";
  else if (is_signed && spec.space) head = u" ";
  if (spec.alt && magnitude != 0) {
    if (spec.conv == u'x') head += u"0x";
    else if (spec.conv == u'X') head += u"0X";
  }
  if (spec.alt && spec.conv == u'o' && (body.empty() || body[0] != u'0')) body.insert(0, 1, u'0');
  return w.Emit(spec, head, body);
}

bool FormatPointer(Writer& w, Spec spec, FormatArgs& args) {
  const auto v = reinterpret_cast<std::uintptr_t>(args.Pointer());
  std::u16string body = Digits(v, 16, true);
  body.insert(0, sizeof(void*) * 2 - body.size(), u'0');
  return w.Emit(spec, spec.alt ? u"0x" : u"", body);
}

bool FormatString(Writer& w, const Spec& spec, FormatArgs& args) {
  const void* p = args.Pointer();
  const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
  if (IsNarrowString(spec)) {
    const char* s = p ? static_cast<const char*>(p) : "(null)";
    size_t n = strnlen(s, limit);
    // Stop at a character boundary when the precision cuts into a multi-byte sequence.
    if (n == limit && s[n] != '\0') {
      while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    return w.Emit(spec, u"", FromUtf8(std::string_view(s, n)));
  }
  const WCHAR* s = p ? static_cast<const WCHAR*>(p) : u"(null)";
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return w.Emit(spec, u"", std::u16string_view(s, n));
}

bool FormatChar(Writer& w, const Spec& spec, FormatArgs& args) {
  const int v = args.Int();
  if (IsNarrowString(spec)) {
    const char c = static_cast<char>(v);
    return w.Emit(spec, u"", FromUtf8(std::string_view(&c, 1)));
  }
  const char16_t c = static_cast<char16_t>(v);
  return w.Emit(spec, u"", std::u16string_view(&c, 1));
}

// Floating point goes through the C library's narrow formatter with the same flags.
bool FormatFloat(Writer& w, const Spec& spec, FormatArgs& args) {
  const double v = args.Double();
  std::string fmt = "%";
  if (spec.left) fmt += '-';
  if (spec.plus) fmt += '+';
  if (spec.space) fmt += ' ';
  if (spec.alt) fmt += '#';
  if (spec.zero) fmt += '0';
  if (spec.width > 0) fmt += std::to_string(spec.width);
  if (spec.precision >= 0) {
    fmt += '.';
    fmt += std::to_string(spec.precision);
  }
  fmt += static_cast<char>(spec.conv);
  const int n = std::snprintf(nullptr, 0, fmt.c_str(), v);
  if (n < 0) return false;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), fmt.c_str(), v);
  text.resize(static_cast<size_t>(n));
  Spec plain;  // the C library already applied width and flags
  return w.Emit(plain, u"", std::u16string(text.begin(), text.end()));
}

bool FormatConversion(Writer& w, Spec spec, FormatArgs& args) {
  if (spec.conv == u'%') return w.Emit(Spec{}, u"", u"%");
  if (spec.width == kStar) {
    const int v = args.Int();
    if (v < 0) {
      spec.left = true;
      spec.width = v == INT_MIN ? INT_MAX : -v;
    } else {
      spec.width = v;
    }
  }
  if (spec.precision == kStar) {
    const int v = args.Int();
    spec.precision = v < 0 ? -1 : v;
  }
  if (spec.left) spec.zero = false;
  if (IsInteger(spec.conv)) return FormatInteger(w, spec, args);
  if (IsFloat(spec.conv)) return FormatFloat(w, spec, args);
  switch (spec.conv) {
    case u'p': return FormatPointer(w, spec, args);
    case u's': case u'S': return FormatString(w, spec, args);
    default: return FormatChar(w, spec, args);  // c, C
  }
}

}  // namespace

bool FormatWide(std::u16string& out, const WCHAR* format, FormatArgs& args) {
  const std::u16string_view s(format);
  Writer w(out);
  for (size_t i = 0; i < s.size();) {
    const size_t pct = s.find(u'%', i);
    if (pct == std::u16string_view::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, pct - i);
    i = pct + 1;
    Spec spec;
    if (!ParseSpec(s, i, spec) || !FormatConversion(w, spec, args)) return false;
  }
  return out.size() <= static_cast<size_t>(INT_MAX);
}

bool ConversionArgKinds(std::u16string_view spec_text, std::vector<ArgKind>& kinds) {
  size_t i = 0;
  Spec spec;
  if (!ParseSpec(spec_text, i, spec) || i != spec_text.size() || spec.conv == u'%') return false;
  kinds.clear();
  if (spec.width == kStar) kinds.push_back(ArgKind::kInt);
  if (spec.precision == kStar) kinds.push_back(ArgKind::kInt);
  kinds.push_back(ValueKind(spec));
  return true;
}

}  // namespace qcompat
