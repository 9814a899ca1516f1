#include "valuedata.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "keyname.h"

namespace qreg {
namespace {

struct TypeEntry {
  DWORD type;
  const WCHAR* name;
};

const TypeEntry kTypes[] = {
    {REG_NONE, _T("REG_NONE")},
    {REG_SZ, _T("REG_SZ")},
    {REG_EXPAND_SZ, _T("REG_EXPAND_SZ")},
    {REG_BINARY, _T("REG_BINARY")},
    {REG_DWORD, _T("REG_DWORD")},
    {REG_DWORD_BIG_ENDIAN, _T("REG_DWORD_BIG_ENDIAN")},
    {REG_LINK, _T("REG_LINK")},
    {REG_MULTI_SZ, _T("REG_MULTI_SZ")},
    {REG_RESOURCE_LIST, _T("REG_RESOURCE_LIST")},
    {REG_FULL_RESOURCE_DESCRIPTOR, _T("REG_FULL_RESOURCE_DESCRIPTOR")},
    {REG_RESOURCE_REQUIREMENTS_LIST, _T("REG_RESOURCE_REQUIREMENTS_LIST")},
    {REG_QWORD, _T("REG_QWORD")},
};

// The UTF-16 code units of stored bytes; an odd last byte is dropped.
CQWString Units(const std::string& bytes) {
  CQWString text(bytes.size() / 2, _T('\0'));
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

std::uint64_t LittleEndian(const std::string& bytes, size_t count) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < count && i < bytes.size(); ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

bool ParseNumber(const CQWString& data, std::uint64_t limit, std::uint64_t& value) {
  CQWStringView digits(data);
  unsigned base = 10;
  if (digits.size() > 2 && digits[0] == _T('0') && (digits[1] == _T('x') || digits[1] == _T('X'))) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return false;
  value = 0;
  for (WCHAR c : digits) {
    unsigned d;
    if (c >= _T('0') && c <= _T('9'))
      d = c - _T('0');
    else if (base == 16 && c >= _T('a') && c <= _T('f'))
      d = c - _T('a') + 10;
    else if (base == 16 && c >= _T('A') && c <= _T('F'))
      d = c - _T('A') + 10;
    else return false;
    if (value > (limit - d) / base) return false;
    value = value * base + d;
  }
  return true;
}

int HexDigit(WCHAR c) {
  if (c >= _T('0') && c <= _T('9')) return c - _T('0');
  if (c >= _T('a') && c <= _T('f')) return c - _T('a') + 10;
  if (c >= _T('A') && c <= _T('F')) return c - _T('A') + 10;
  return -1;
}

}  // namespace

CQWString TypeName(DWORD type) {
  for (const TypeEntry& t : kTypes)
    if (t.type == type) return t.name;
  return _T("REG_UNKNOWN");
}

bool TypeFromName(const CQWString& name, DWORD& type) {
  for (const TypeEntry& t : kTypes) {
    if (SameWord(name, t.name) && t.type != REG_LINK && t.type != REG_RESOURCE_LIST &&
        t.type != REG_FULL_RESOURCE_DESCRIPTOR && t.type != REG_RESOURCE_REQUIREMENTS_LIST) {
      type = t.type;
      return true;
    }
  }
  if (SameWord(name, _T("REG_DWORD_LITTLE_ENDIAN"))) {
    type = REG_DWORD;
    return true;
  }
  if (SameWord(name, _T("REG_QWORD_LITTLE_ENDIAN"))) {
    type = REG_QWORD;
    return true;
  }
  return false;
}

CQWString DisplayData(DWORD type, const std::string& bytes) {
  WCHAR number[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      CQWString text = Units(bytes);
      return text.substr(0, text.find(_T('\0')));
    }
    case REG_MULTI_SZ: {
      CQWString text = Units(bytes), shown;
      size_t start = 0;
      while (start < text.size()) {
        const size_t end = std::min(text.find(_T('\0'), start), text.size());
        if (end == start) break;  // the empty string that ends the list
        if (!shown.empty()) shown += _T("\\0");
        shown += text.substr(start, end - start);
        start = end + 1;
      }
      return shown;
    }
    case REG_DWORD:
      if (bytes.size() != 4) break;
      _snwprintf(number, 32, _T("0x%x"), static_cast<unsigned>(LittleEndian(bytes, 4)));
      return number;
    case REG_DWORD_BIG_ENDIAN:
      if (bytes.size() != 4) break;
      _snwprintf(number, 32, _T("0x%x"),
                 static_cast<unsigned>(__builtin_bswap32(static_cast<std::uint32_t>(LittleEndian(bytes, 4)))));
      return number;
    case REG_QWORD:
      if (bytes.size() != 8) break;
      _snwprintf(number, 32, _T("0x%llx"), static_cast<unsigned long long>(LittleEndian(bytes, 8)));
      return number;
    default:
      break;
  }
  CQWString hex;
  for (unsigned char b : bytes) {
    _snwprintf(number, 32, _T("%02X"), b);
    hex += number;
  }
  return hex;
}

std::string StringBytes(const CQWString& text) {
  std::string bytes((text.size() + 1) * 2, '\0');
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

bool EncodeData(DWORD type, const CQWString& data, const CQWString& separator, std::string& bytes, CQWString& reason) {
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
        const CQWString item = data.substr(start, end == CQWString::npos ? CQWString::npos : end - start);
        if (item.empty()) {
          reason = _T("ERROR: Invalid syntax. An empty string cannot be part of REG_MULTI_SZ data.");
          return false;
        }
        bytes += StringBytes(item);
        if (end == CQWString::npos) break;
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
        reason = _T("ERROR: Invalid syntax. Specify valid numeric value for '/d'.");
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
        reason = _T("ERROR: Invalid syntax. Specify valid hexadecimal value for '/d'.");
        return false;
      }
      for (size_t i = 0; i < data.size(); i += 2) {
        const int hi = HexDigit(data[i]), lo = HexDigit(data[i + 1]);
        if (hi < 0 || lo < 0) {
          reason = _T("ERROR: Invalid syntax. Specify valid hexadecimal value for '/d'.");
          return false;
        }
        bytes.push_back(static_cast<char>(hi * 16 + lo));
      }
      return true;
    }
  }
}

}  // namespace qreg
