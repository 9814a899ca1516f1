// Key and value names as the hive stores them: the name as written (UTF-16, native order) and a
// folded copy for lookup, so that names compare case-insensitively and keep their case. Not
// exported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qcompat/base/types.h"

namespace qcompat::registry {

// The upper-case form used for comparison: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and
// full-width Latin letters fold; other scripts compare exactly.
char16_t FoldChar(char16_t c);

// A NUL-terminated platform string as a view; null reads as the empty name.
inline std::u16string_view NameView(LPCWSTR text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The platform's registry element limits, in characters and levels: a key name (one component
// of a path), the levels below a hive's root, a value name. The calls that would create more
// refuse with ERROR_INVALID_PARAMETER, as the platform does.
constexpr size_t kMaxKeyNameLength = 255;
constexpr DWORD kMaxKeyDepth = 512;
constexpr size_t kMaxValueNameLength = 16383;

// The lookup form of a name: its folded characters as big-endian bytes, so that the byte order
// SQLite sorts by is the order of the folded UTF-16 code units.
std::string FoldedKey(std::u16string_view name);

// FoldedKey's bytes in storage of their own: inline for a name of up to 64 characters, which
// most names are, so that folding the name of a lookup allocates nothing; a longer one goes to
// the heap.
class FoldedName {
 public:
  explicit FoldedName(std::u16string_view name);
  FoldedName(const FoldedName&) = delete;
  FoldedName& operator=(const FoldedName&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  char inline_[128];
  std::string heap_;
  const char* data_;
  size_t size_;
};

// A relative key path cut at backslashes. Returns ERROR_SUCCESS, ERROR_BAD_PATHNAME for a path
// that starts with a backslash or holds an empty component (one trailing backslash is allowed),
// or ERROR_INVALID_PARAMETER for a component longer than a key name can be. Null and empty paths
// have no components.
LONG SplitKeyPath(LPCWSTR path, std::vector<std::u16string_view>& components);

}  // namespace qcompat::registry
