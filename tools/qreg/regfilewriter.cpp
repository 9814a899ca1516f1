#include <cstdio>
#include <cstring>

#include "regfile.h"

namespace qreg {
namespace {

// Lines of hexadecimal data are cut before they pass this width, as the platform's editor does.
constexpr size_t kLineWidth = 80;

Text Quoted(const Text& text) {
  Text out = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

Text Ascii(const char* text) { return Text(text, text + std::strlen(text)); }

// A REG_SZ that is text and one NUL is written as a string; anything else stays bytes, so that it
// reads back exactly.
bool IsPlainString(const std::string& data) {
  if (data.size() < 2 || data.size() % 2) return false;
  for (size_t i = 0; i + 2 < data.size(); i += 2)
    if (data[i] == 0 && data[i + 1] == 0) return false;
  return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

Text HexLine(const Text& prefix, const std::string& data) {
  Text out, line = prefix;
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
    line += Ascii(byte);
    if (i + 1 == data.size()) break;
    line.push_back(u',');
    if (line.size() + 4 > kLineWidth - 1) {
      out += line + u"\\\r\n";
      line = u"  ";
    }
  }
  return out + line;
}

Text ValueLine(const Value& v) {
  const Text name = v.name.empty() ? Text(u"@") : Quoted(v.name);
  if (v.type == REG_SZ && IsPlainString(v.data)) {
    Text text(v.data.size() / 2 - 1, u'\0');
    std::memcpy(text.data(), v.data.data(), text.size() * 2);
    return name + u"=" + Quoted(text);
  }
  char prefix[32];
  if (v.type == REG_DWORD && v.data.size() == 4) {
    std::uint32_t value;
    std::memcpy(&value, v.data.data(), 4);
    std::snprintf(prefix, sizeof prefix, "dword:%08x", value);
    return name + u"=" + Ascii(prefix);
  }
  if (v.type == REG_BINARY) {
    std::snprintf(prefix, sizeof prefix, "hex:");
  } else {
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  }
  return HexLine(name + u"=" + Ascii(prefix), v.data);
}

}  // namespace

Text RegFileHeader() { return u"Windows Registry Editor Version 5.00\r\n\r\n"; }

Text RegFileKeyBlock(const Text& fullName, const std::vector<Value>& values) {
  Text block = u"[" + fullName + u"]\r\n";
  for (const Value& v : values) block += ValueLine(v) + u"\r\n";
  return block + u"\r\n";
}

std::string EncodeRegFile(const Text& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace qreg
