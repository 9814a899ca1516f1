// The table of resources a module carries, as qcompat_embed_resources generates it: an array of
// entries exported from the module under the C symbol QCompatModuleResources. FindResourceW and its
// companions (resource.h) read it; nothing else should.
#pragma once

#include <cstddef>

#include "qcompat/base/types.h"

#define QCOMPAT_RESOURCE_TABLE_SYMBOL "QCompatModuleResources"
#define QCOMPAT_RESOURCE_TABLE_VERSION 1u

extern "C" {

// A type or name is the string when it is set, else the number.
typedef struct QCompatResourceEntry {
  const WCHAR* typeName;
  WORD typeId;
  const WCHAR* name;
  WORD nameId;
  WORD language;
  DWORD size;
  const void* data;
} QCompatResourceEntry;

typedef struct QCompatResourceTable {
  DWORD version;
  DWORD count;
  const QCompatResourceEntry* entries;
} QCompatResourceTable;

}  // extern "C"

namespace qcompat {

// One block of a string table in the platform's form: 16 strings, each its length in UTF-16 units
// followed by its units, no terminators. Built at compile time from 16 literals (u"" for a gap).
template <std::size_t Units>
struct StringTableBlock {
  WCHAR units[Units];
};

template <std::size_t... N>
constexpr StringTableBlock<(N + ... + 0)> MakeStringTableBlock(const WCHAR (&... text)[N]) {
  static_assert(sizeof...(N) == 16, "a string table block holds 16 strings");
  StringTableBlock<(N + ... + 0)> block{};
  std::size_t at = 0;
  auto put = [&](const WCHAR* s, std::size_t n) {
    block.units[at++] = static_cast<WCHAR>(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) block.units[at++] = s[i];
  };
  (put(text, N), ...);
  return block;
}

}  // namespace qcompat
