#include <algorithm>
#include <string>

#include "regfile.h"
#include "registrylimits.h"
#include "valuedata.h"

namespace qreg {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithWord(std::u16string_view s, std::u16string_view word) {
  return s.size() >= word.size() && SameWord(s.substr(0, word.size()), word);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A quoted string at the start of s, with \\ and \" unescaped; s is left after its closing quote.
bool ReadQuoted(std::u16string_view& s, Text& out) {
  if (s.empty() || s.front() != u'"') return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out.push_back(s[++i]);
    } else if (s[i] == u'"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out.push_back(s[i]);
    }
  }
  return false;
}

// "aa,bb,..." in any case, with spaces allowed around the commas; empty is no bytes.
bool ReadHexBytes(std::u16string_view s, std::string& bytes) {
  bytes.clear();
  s = Trim(s);
  if (s.empty()) return true;
  for (;;) {
    s = Trim(s);
    if (s.size() < 2) return false;
    const int hi = HexValue(s[0]), lo = HexValue(s[1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
    s = Trim(s.substr(2));
    if (s.empty()) return true;
    if (s.front() != u',') return false;
    s.remove_prefix(1);
    if (Trim(s).empty()) return true;  // a trailing comma
  }
}

bool ReadValueLine(std::u16string_view line, RegFileValue& value, Text& what) {
  if (line.front() == u'@') {
    value.name.clear();
    line.remove_prefix(1);
  } else if (!ReadQuoted(line, value.name)) {
    what = u"the value name is not quoted";
    return false;
  }
  line = Trim(line);
  if (line.empty() || line.front() != u'=') {
    what = u"'=' expected after the value name";
    return false;
  }
  line = Trim(line.substr(1));
  if (line == u"-") {
    value.remove = true;
    return true;
  }
  if (!line.empty() && line.front() == u'"') {
    Text text;
    if (!ReadQuoted(line, text) || !Trim(line).empty()) {
      what = u"the string is not closed";
      return false;
    }
    value.type = REG_SZ;
    value.data = StringBytes(text);
    return true;
  }
  if (StartsWithWord(line, u"dword:")) {
    const std::u16string_view digits = Trim(line.substr(6));
    std::uint32_t number = 0;
    if (digits.empty() || digits.size() > 8) {
      what = u"a dword needs 1 to 8 hexadecimal digits";
      return false;
    }
    for (char16_t c : digits) {
      const int d = HexValue(c);
      if (d < 0) {
        what = u"a dword needs 1 to 8 hexadecimal digits";
        return false;
      }
      number = number * 16 + static_cast<std::uint32_t>(d);
    }
    value.type = REG_DWORD;
    value.data.assign(reinterpret_cast<const char*>(&number), 4);
    return true;
  }
  if (StartsWithWord(line, u"hex")) {
    std::u16string_view rest = line.substr(3);
    value.type = REG_BINARY;
    if (!rest.empty() && rest.front() == u'(') {
      const size_t close = rest.find(u')');
      const std::u16string_view digits = close == std::u16string_view::npos ? std::u16string_view() : rest.substr(1, close - 1);
      if (digits.empty() || digits.size() > 8) {
        what = u"hex(type) needs a hexadecimal type";
        return false;
      }
      DWORD type = 0;
      for (char16_t c : digits) {
        const int d = HexValue(c);
        if (d < 0) {
          what = u"hex(type) needs a hexadecimal type";
          return false;
        }
        type = type * 16 + static_cast<DWORD>(d);
      }
      value.type = type;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != u':' || !ReadHexBytes(rest.substr(1), value.data)) {
      what = u"hexadecimal data expected as comma-separated bytes";
      return false;
    }
    return true;
  }
  what = u"unknown kind of value data";
  return false;
}

// What the registry would refuse to create: a key name or a level more than it allows.
bool WithinLimits(const KeyName& key, Text& what) {
  for (size_t start = 0; start < key.path.size();) {
    const size_t end = std::min(key.path.find(u'\\', start), key.path.size());
    if (end - start > kMaxKeyNameLength) {
      what = u"a key name is longer than 255 characters";
      return false;
    }
    start = end + 1;
  }
  if (key.Levels() > kMaxKeyLevels) {
    what = u"the key lies deeper than 512 levels";
    return false;
  }
  return true;
}

}  // namespace

Text DecodeRegFile(const std::string& bytes) {
  auto unit = [&](size_t i, bool little) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
  };
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool little = bytes[0] == '\xFF';
    Text text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(unit(i, little));
    return text;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return FromUtf8(std::string_view(bytes).substr(3));
  return FromUtf8(bytes);
}

bool ParseRegFile(const Text& text, std::vector<RegFileKey>& keys, Text& error) {
  keys.clear();
  std::vector<std::u16string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(u'\n', start), text.size());
    lines.push_back(std::u16string_view(text).substr(start, end - start));
    start = end + 1;
  }
  auto fail = [&](size_t line, const Text& what) {
    const std::string number = std::to_string(line + 1);
    error = u"ERROR: Invalid registry file, line " + Text(number.begin(), number.end()) + u": " + what + u".";
    return false;
  };
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  if (i == lines.size() ||
      (Trim(lines[i]) != u"Windows Registry Editor Version 5.00" && Trim(lines[i]) != u"REGEDIT4")) {
    error = u"ERROR: The specified file is not a registry file.";
    return false;
  }
  for (++i; i < lines.size(); ++i) {
    const size_t first = i;
    Text line(Trim(lines[i]));
    if (line.empty() || line.front() == u';') continue;
    // A line that ends in a backslash goes on in the next one (long hexadecimal data).
    while (!line.empty() && line.back() == u'\\' && i + 1 < lines.size()) {
      line.pop_back();
      line += Trim(lines[++i]);
    }
    if (line.front() == u'[') {
      if (line.back() != u']') return fail(first, u"a key name ends with ']'");
      std::u16string_view inner = std::u16string_view(line).substr(1, line.size() - 2);
      RegFileKey key;
      if (!inner.empty() && inner.front() == u'-') {
        key.remove = true;
        inner.remove_prefix(1);
      }
      if (!ParseKeyName(Text(inner), key.key)) return fail(first, u"the key name has no known root");
      if (Text what; !WithinLimits(key.key, what)) return fail(first, what);
      keys.push_back(std::move(key));
      continue;
    }
    if (line.front() != u'@' && line.front() != u'"') return fail(first, u"a key or value line expected");
    if (keys.empty() || keys.back().remove) return fail(first, u"a value outside a key");
    RegFileValue value;
    Text what;
    if (!ReadValueLine(line, value, what)) return fail(first, what);
    if (value.name.size() > kMaxValueNameLength) return fail(first, u"a value name is longer than 16383 characters");
    keys.back().values.push_back(std::move(value));
  }
  return true;
}

}  // namespace qreg
