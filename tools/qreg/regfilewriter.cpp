#include <cstring>

#include "regfile.h"

namespace qreg {
namespace {

// Lines of hexadecimal data are cut before they pass this width, as the platform's editor does.
constexpr size_t kLineWidth = 80;

CQWString Quoted(const CQWString& text) {
  CQWString out = _T("\"");
  for (WCHAR c : text) {
    if (c == _T('\\') || c == _T('"')) out.push_back(_T('\\'));
    out.push_back(c);
  }
  out.push_back(_T('"'));
  return out;
}

// A REG_SZ that is text and one NUL is written as a string; anything else stays bytes, so that it
// reads back exactly.
bool IsPlainString(const std::string& data) {
  if (data.size() < 2 || data.size() % 2) return false;
  for (size_t i = 0; i + 2 < data.size(); i += 2)
    if (data[i] == 0 && data[i + 1] == 0) return false;
  return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

CQWString HexLine(const CQWString& prefix, const std::string& data) {
  CQWString out, line = prefix;
  WCHAR byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    _snwprintf(byte, 4, _T("%02x"), static_cast<unsigned char>(data[i]));
    line += byte;
    if (i + 1 == data.size()) break;
    line.push_back(_T(','));
    if (line.size() + 4 > kLineWidth - 1) {
      out += line + _T("\\\r\n");
      line = _T("  ");
    }
  }
  return out + line;
}

CQWString ValueLine(const Value& v) {
  const CQWString name = v.name.empty() ? CQWString(_T("@")) : Quoted(v.name);
  if (v.type == REG_SZ && IsPlainString(v.data)) {
    CQWString text(v.data.size() / 2 - 1, _T('\0'));
    std::memcpy(text.data(), v.data.data(), text.size() * 2);
    return name + _T("=") + Quoted(text);
  }
  WCHAR prefix[32];
  if (v.type == REG_DWORD && v.data.size() == 4) {
    std::uint32_t value;
    std::memcpy(&value, v.data.data(), 4);
    _snwprintf(prefix, 32, _T("dword:%08x"), static_cast<unsigned>(value));
    return name + _T("=") + prefix;
  }
  if (v.type == REG_BINARY) {
    _snwprintf(prefix, 32, _T("hex:"));
  } else {
    _snwprintf(prefix, 32, _T("hex(%x):"), static_cast<unsigned>(v.type));
  }
  return HexLine(name + _T("=") + prefix, v.data);
}

}  // namespace

CQWString RegFileHeader() { return _T("Windows Registry Editor Version 5.00\r\n\r\n"); }

CQWString RegFileKeyBlock(const CQWString& fullName, const std::vector<Value>& values) {
  CQWString block = _T("[") + fullName + _T("]\r\n");
  for (const Value& v : values) block += ValueLine(v) + _T("\r\n");
  return block + _T("\r\n");
}

std::string EncodeRegFile(const CQWString& text) {
  std::string bytes = "\xFF\xFE";
  for (WCHAR c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace qreg
