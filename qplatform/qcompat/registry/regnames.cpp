#include "qcompat/registry/internal/regnames.h"

#include <algorithm>

#include "qcompat/base/errorcodes.h"

namespace qcompat::registry {

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Letters without a simple upper-case partner stay as they are.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Two runs pair an odd upper-case letter with the even one after it; the rest pair even/odd.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

namespace {

void Fold(std::u16string_view name, char* out) {
  for (char16_t c : name) {
    const char16_t f = FoldChar(c);
    *out++ = static_cast<char>(f >> 8);
    *out++ = static_cast<char>(f & 0xFF);
  }
}

}  // namespace

std::string FoldedKey(std::u16string_view name) {
  std::string key(name.size() * 2, '\0');
  Fold(name, key.data());
  return key;
}

FoldedName::FoldedName(std::u16string_view name) : size_(name.size() * 2) {
  char* out = inline_;
  if (size_ > sizeof inline_) {
    heap_.resize(size_);
    out = heap_.data();
  }
  Fold(name, out);
  data_ = out;
}

LONG SplitKeyPath(LPCWSTR path, std::vector<std::u16string_view>& components) {
  components.clear();
  std::u16string_view rest = NameView(path);
  if (rest.empty()) return ERROR_SUCCESS;
  if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
  if (rest.back() == u'\\') rest.remove_suffix(1);
  components.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), u'\\')) + 1);
  for (;;) {
    const size_t cut = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, cut);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    components.push_back(part);
    if (cut == std::u16string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace qcompat::registry
