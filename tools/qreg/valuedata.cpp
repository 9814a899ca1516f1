#include "valuedata.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "keyname.h"

namespace qreg {
namespace {

struct TypeEntry {
  DWORD type;
  const char16_t* name;
};

const TypeEntry kTypes[] = {
    {REG_NONE, u"REG_NONE"},
    {REG_SZ, u"REG_SZ"},
    {REG_EXPAND_SZ, u"REG_EXPAND_SZ"},
    {REG_BINARY, u"REG_BINARY"},
    {REG_DWORD, u"REG_DWORD"},
    {REG_DWORD_BIG_ENDIAN, u"REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, u"REG_LINK"},
    {REG_MULTI_SZ, u"REG_MULTI_SZ"},
    {REG_RESOURCE_LIST, u"REG_RESOURCE_LIST"},
    {REG_FULL_RESOURCE_DESCRIPTOR, u"REG_FULL_RESOURCE_DESCRIPTOR"},
    {REG_RESOURCE_REQUIREMENTS_LIST, u"REG_RESOURCE_REQUIREMENTS_LIST"},
    {REG_QWORD, u"REG_QWORD"},
};

Text Ascii(const char* text) { return Text(text, text + std::strlen(text)); }

// The UTF-16 code units of stored bytes; an odd last byte is dropped.
Text Units(const std::string& bytes) {
  Text text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

std::uint64_t LittleEndian(const std::string& bytes, size_t count) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < count && i < bytes.size(); ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

bool ParseNumber(const Text& data, std::uint64_t limit, std::uint64_t& value) {
  std::u16string_view digits(data);
  unsigned base = 10;
  if (digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return false;
  value = 0;
  for (char16_t c : digits) {
    unsigned d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    if (value > (limit - d) / base) return false;
    value = value * base + d;
  }
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

Text TypeName(DWORD type) {
  for (const TypeEntry& t : kTypes)
    if (t.type == type) return t.name;
  return u"REG_UNKNOWN";
}

bool TypeFromName(const Text& name, DWORD& type) {
  for (const TypeEntry& t : kTypes) {
    if (SameWord(name, t.name) && t.type != REG_LINK && t.type != REG_RESOURCE_LIST &&
        t.type != REG_FULL_RESOURCE_DESCRIPTOR && t.type != REG_RESOURCE_REQUIREMENTS_LIST) {
      type = t.type;
      return true;
    }
  }
  if (SameWord(name, u"REG_DWORD_LITTLE_ENDIAN")) {
    type = REG_DWORD;
    return true;
  }
  if (SameWord(name, u"REG_QWORD_LITTLE_ENDIAN")) {
    type = REG_QWORD;
    return true;
  }
  return false;
}

Text DisplayData(DWORD type, const std::string& bytes) {
  char number[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      Text text = Units(bytes);
      return text.substr(0, text.find(u'\0'));
    }
    case REG_MULTI_SZ: {
      Text text = Units(bytes), shown;
      size_t start = 0;
      while (start < text.size()) {
        const size_t end = std::min(text.find(u'\0', start), text.size());
        if (end == start) break;  // the empty string that ends the list
        if (!shown.empty()) shown += u"\\0";
        shown += text.substr(start, end - start);
        start = end + 1;
      }
      return shown;
    }
    case REG_DWORD:
      if (bytes.size() != 4) break;
      std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(LittleEndian(bytes, 4)));
      return Ascii(number);
    case REG_DWORD_BIG_ENDIAN:
      if (bytes.size() != 4) break;
      std::snprintf(number, sizeof number, "0x%x",
                    static_cast<unsigned>(__builtin_bswap32(static_cast<std::uint32_t>(LittleEndian(bytes, 4)))));
      return Ascii(number);
    case REG_QWORD:
      if (bytes.size() != 8) break;
      std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(LittleEndian(bytes, 8)));
      return Ascii(number);
    default:
      break;
  }
  Text hex;
  for (unsigned char b : bytes) {
    std::snprintf(number, sizeof number, "%02X", b);
    hex += Ascii(number);
  }
  return hex;
}

std::string StringBytes(const Text& text) {
  std::string bytes((text.size() + 1) * 2, '\0');
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

bool EncodeData(DWORD type, const Text& data, const Text& separator, std::string& bytes, Text& reason) {
  bytes.clear();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      bytes = StringBytes(data);
      return true;
    case REG_MULTI_SZ: {
      size_t start = 0;
      while (!data.empty()) {
        const size_t end = data.find(separator, start);
        const Text item = data.substr(start, end == Text::npos ? Text::npos : end - start);
        if (item.empty()) {
          reason = u"ERROR: Invalid syntax. An empty string cannot be part of REG_MULTI_SZ data.";
          return false;
        }
        bytes += StringBytes(item);
        if (end == Text::npos) break;
        start = end + separator.size();
      }
      bytes.append(2, '\0');
      return true;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_QWORD: {
      std::uint64_t value = 0;
      const std::uint64_t limit = type == REG_QWORD ? ~std::uint64_t(0) : 0xFFFFFFFFu;
      if (!data.empty() && !ParseNumber(data, limit, value)) {
        reason = u"ERROR: Invalid syntax. Specify valid numeric value for '/d'.";
        return false;
      }
      const size_t size = type == REG_QWORD ? 8 : 4;
      for (size_t i = 0; i < size; ++i) {
        const size_t shift = type == REG_DWORD_BIG_ENDIAN ? 8 * (size - 1 - i) : 8 * i;
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
      }
      return true;
    }
    default: {  // REG_BINARY, REG_NONE: hex digits, two a byte
      if (data.size() % 2) {
        reason = u"ERROR: Invalid syntax. Specify valid hexadecimal value for '/d'.";
        return false;
      }
      for (size_t i = 0; i < data.size(); i += 2) {
        const int hi = HexDigit(data[i]), lo = HexDigit(data[i + 1]);
        if (hi < 0 || lo < 0) {
          reason = u"ERROR: Invalid syntax. Specify valid hexadecimal value for '/d'.";
          return false;
        }
        bytes.push_back(static_cast<char>(hi * 16 + lo));
      }
      return true;
    }
  }
}

}  // namespace qreg
