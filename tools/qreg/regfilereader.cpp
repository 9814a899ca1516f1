#include <algorithm>
#include <string>

#include "narrowtext.h"
#include "regfile.h"
#include "registrylimits.h"
#include "valuedata.h"

namespace qreg {
namespace {

bool IsSpace(WCHAR c) { return c == _T(' ') || c == _T('\t'); }

CQWStringView Trim(CQWStringView s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || s.back() == _T('\r'))) s.remove_suffix(1);
  return s;
}

bool StartsWithWord(CQWStringView s, CQWStringView word) {
  return s.size() >= word.size() && SameWord(s.substr(0, word.size()), word);
}

int HexValue(WCHAR c) {
  if (c >= _T('0') && c <= _T('9')) return c - _T('0');
  if (c >= _T('a') && c <= _T('f')) return c - _T('a') + 10;
  if (c >= _T('A') && c <= _T('F')) return c - _T('A') + 10;
  return -1;
}

// A quoted string at the start of s, with \\ and \" unescaped; s is left after its closing quote.
bool ReadQuoted(CQWStringView& s, CQWString& out) {
  if (s.empty() || s.front() != _T('"')) return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == _T('\\') && i + 1 < s.size() && (s[i + 1] == _T('\\') || s[i + 1] == _T('"'))) {
      out.push_back(s[++i]);
    } else if (s[i] == _T('"')) {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out.push_back(s[i]);
    }
  }
  return false;
}

// "aa,bb,..." in any case, with spaces allowed around the commas; empty is no bytes.
bool ReadHexBytes(CQWStringView s, std::string& bytes) {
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
    if (s.front() != _T(',')) return false;
    s.remove_prefix(1);
    if (Trim(s).empty()) return true;  // a trailing comma
  }
}

bool ReadValueLine(CQWStringView line, RegFileValue& value, CQWString& what) {
  if (line.front() == _T('@')) {
    value.name.clear();
    line.remove_prefix(1);
  } else if (!ReadQuoted(line, value.name)) {
    what = _T("the value name is not quoted");
    return false;
  }
  line = Trim(line);
  if (line.empty() || line.front() != _T('=')) {
    what = _T("'=' expected after the value name");
    return false;
  }
  line = Trim(line.substr(1));
  if (line == _T("-")) {
    value.remove = true;
    return true;
  }
  if (!line.empty() && line.front() == _T('"')) {
    CQWString text;
    if (!ReadQuoted(line, text) || !Trim(line).empty()) {
      what = _T("the string is not closed");
      return false;
    }
    value.type = REG_SZ;
    value.data = StringBytes(text);
    return true;
  }
  if (StartsWithWord(line, _T("dword:"))) {
    const CQWStringView digits = Trim(line.substr(6));
    std::uint32_t number = 0;
    if (digits.empty() || digits.size() > 8) {
      what = _T("a dword needs 1 to 8 hexadecimal digits");
      return false;
    }
    for (WCHAR c : digits) {
      const int d = HexValue(c);
      if (d < 0) {
        what = _T("a dword needs 1 to 8 hexadecimal digits");
        return false;
      }
      number = number * 16 + static_cast<std::uint32_t>(d);
    }
    value.type = REG_DWORD;
    value.data.assign(reinterpret_cast<const char*>(&number), 4);
    return true;
  }
  if (StartsWithWord(line, _T("hex"))) {
    CQWStringView rest = line.substr(3);
    value.type = REG_BINARY;
    if (!rest.empty() && rest.front() == _T('(')) {
      const size_t close = rest.find(_T(')'));
      const CQWStringView digits = close == CQWStringView::npos ? CQWStringView() : rest.substr(1, close - 1);
      if (digits.empty() || digits.size() > 8) {
        what = _T("hex(type) needs a hexadecimal type");
        return false;
      }
      DWORD type = 0;
      for (WCHAR c : digits) {
        const int d = HexValue(c);
        if (d < 0) {
          what = _T("hex(type) needs a hexadecimal type");
          return false;
        }
        type = type * 16 + static_cast<DWORD>(d);
      }
      value.type = type;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != _T(':') || !ReadHexBytes(rest.substr(1), value.data)) {
      what = _T("hexadecimal data expected as comma-separated bytes");
      return false;
    }
    return true;
  }
  what = _T("unknown kind of value data");
  return false;
}

// What the registry would refuse to create: a key name or a level more than it allows.
bool WithinLimits(const KeyName& key, CQWString& what) {
  for (size_t start = 0; start < key.path.size();) {
    const size_t end = std::min(key.path.find(_T('\\'), start), key.path.size());
    if (end - start > kMaxKeyNameLength) {
      what = _T("a key name is longer than 255 characters");
      return false;
    }
    start = end + 1;
  }
  if (key.Levels() > kMaxKeyLevels) {
    what = _T("the key lies deeper than 512 levels");
    return false;
  }
  return true;
}

}  // namespace

CQWString DecodeRegFile(const std::string& bytes) {
  auto unit = [&](size_t i, bool little) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<WCHAR>(little ? a | (b << 8) : (a << 8) | b);
  };
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool little = bytes[0] == '\xFF';
    CQWString text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(unit(i, little));
    return text;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return narrowtext::Wide(std::string_view(bytes).substr(3));
  return narrowtext::Wide(bytes);
}

bool ParseRegFile(const CQWString& text, std::vector<RegFileKey>& keys, CQWString& error) {
  keys.clear();
  std::vector<CQWStringView> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(_T('\n'), start), text.size());
    lines.push_back(CQWStringView(text).substr(start, end - start));
    start = end + 1;
  }
  auto fail = [&](size_t line, const CQWString& what) {
    WCHAR number[32];
    _snwprintf(number, 32, _T("%zu"), line + 1);
    error = _T("ERROR: Invalid registry file, line ") + CQWString(number) + _T(": ") + what + _T(".");
    return false;
  };
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  if (i == lines.size() ||
      (Trim(lines[i]) != _T("Windows Registry Editor Version 5.00") && Trim(lines[i]) != _T("REGEDIT4"))) {
    error = _T("ERROR: The specified file is not a registry file.");
    return false;
  }
  for (++i; i < lines.size(); ++i) {
    const size_t first = i;
    CQWString line(Trim(lines[i]));
    if (line.empty() || line.front() == _T(';')) continue;
    // A line that ends in a backslash goes on in the next one (long hexadecimal data).
    while (!line.empty() && line.back() == _T('\\') && i + 1 < lines.size()) {
      line.pop_back();
      line += Trim(lines[++i]);
    }
    if (line.front() == _T('[')) {
      if (line.back() != _T(']')) return fail(first, _T("a key name ends with ']'"));
      CQWStringView inner = CQWStringView(line).substr(1, line.size() - 2);
      RegFileKey key;
      if (!inner.empty() && inner.front() == _T('-')) {
        key.remove = true;
        inner.remove_prefix(1);
      }
      if (!ParseKeyName(CQWString(inner), key.key)) return fail(first, _T("the key name has no known root"));
      if (CQWString what; !WithinLimits(key.key, what)) return fail(first, what);
      keys.push_back(std::move(key));
      continue;
    }
    if (line.front() != _T('@') && line.front() != _T('"')) return fail(first, _T("a key or value line expected"));
    if (keys.empty() || keys.back().remove) return fail(first, _T("a value outside a key"));
    RegFileValue value;
    CQWString what;
    if (!ReadValueLine(line, value, what)) return fail(first, what);
    if (value.name.size() > kMaxValueNameLength) return fail(first, _T("a value name is longer than 16383 characters"));
    keys.back().values.push_back(std::move(value));
  }
  return true;
}

}  // namespace qreg
