// The escapes of the XML form.
#include "kxmlescape.h"

namespace {

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendReference(CQWString& out, unsigned code) {
  static const WCHAR kHex[] = _T("0123456789ABCDEF");
  out.append(_T("&#x"));
  WCHAR digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[code & 0xF];
    code >>= 4;
  } while (code);
  while (n) out.push_back(digits[--n]);
  out.push_back(_T(';'));
}

// A unit that XML 1.0 cannot carry literally, or that a reader of it would not give back as it
// is: carriage return becomes line feed there, and in attribute values tab and line feed become
// spaces.
bool NeedsReference(WCHAR c, bool bAttribute) {
  if (c < 0x20) return bAttribute || (c != _T('\t') && c != _T('\n'));
  return c == 0xFFFE || c == 0xFFFF;
}

// The character reference "&#...;" at text[at]: its number and its length; false when it is
// malformed or beyond U+10FFFF.
bool ReadReference(CQWStringView text, size_t at, unsigned& code, size_t& nLength) {
  size_t i = at + 2;
  const bool bHex = i < text.size() && text[i] == _T('x');
  if (bHex) ++i;
  const size_t firstDigit = i;
  code = 0;
  for (; i < text.size() && text[i] != _T(';'); ++i) {
    const WCHAR c = text[i];
    unsigned digit;
    if (c >= _T('0') && c <= _T('9'))
      digit = static_cast<unsigned>(c - _T('0'));
    else if (bHex && c >= _T('a') && c <= _T('f'))
      digit = static_cast<unsigned>(c - _T('a') + 10);
    else if (bHex && c >= _T('A') && c <= _T('F'))
      digit = static_cast<unsigned>(c - _T('A') + 10);
    else
      return false;
    code = code * (bHex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return false;
  }
  if (i == firstDigit || i == text.size()) return false;
  nLength = i + 1 - at;
  return true;
}

}  // namespace

CQWString KXmlEscape(CQWStringView text, bool bAttribute) {
  CQWString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const WCHAR c = text[i];
    switch (c) {
      case _T('&'): out.append(_T("&amp;")); continue;
      case _T('<'): out.append(_T("&lt;")); continue;
      case _T('>'): out.append(_T("&gt;")); continue;
      case _T('"'):
        if (bAttribute) {
          out.append(_T("&quot;"));
          continue;
        }
        break;
      default: break;
    }
    if (NeedsReference(c, bAttribute)) {
      AppendReference(out, c);
    } else if (IsHighSurrogate(c)) {
      if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        out.push_back(c);
        out.push_back(text[++i]);
      } else {
        AppendReference(out, c);
      }
    } else if (IsLowSurrogate(c)) {
      AppendReference(out, c);  // a pair's low half was taken with its high half
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool KXmlUnescape(CQWStringView text, CQWString& out, size_t* pnBadAt) {
  static const struct {
    CQWStringView reference;
    WCHAR ch;
  } kEntities[] = {{_T("&amp;"), _T('&')},
                   {_T("&lt;"), _T('<')},
                   {_T("&gt;"), _T('>')},
                   {_T("&quot;"), _T('"')},
                   {_T("&apos;"), _T('\'')}};
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find(_T('&')); at != CQWStringView::npos; at = text.find(_T('&'), copied)) {
    out.append(text.substr(copied, at - copied));
    size_t nLength = 0;
    unsigned code = 0;
    if (at + 1 < text.size() && text[at + 1] == _T('#')) {
      if (!ReadReference(text, at, code, nLength)) {
        *pnBadAt = at;
        return false;
      }
      if (code > 0xFFFF) {
        code -= 0x10000;
        out.push_back(static_cast<WCHAR>(0xD800 + (code >> 10)));
        out.push_back(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
      } else {
        out.push_back(static_cast<WCHAR>(code));
      }
    } else {
      for (const auto& entity : kEntities) {
        if (text.substr(at, entity.reference.size()) == entity.reference) {
          out.push_back(entity.ch);
          nLength = entity.reference.size();
          break;
        }
      }
      if (!nLength) {
        *pnBadAt = at;
        return false;
      }
    }
    copied = at + nLength;
  }
  out.append(text.substr(copied));
  return true;
}
