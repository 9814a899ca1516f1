// The registration-script reader on untrusted text: %VARIABLE% replacement, then the parser. The
// first byte picks how the rest becomes text: one character per byte (scripts are mostly ASCII,
// which reaches the grammar sooner) or UTF-16 units. A refusal says why and names a line of the
// script; a tree that is read holds only what the runner can write.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qcompat/atl/internal/rgsscript.h"
#include "qcompat/registry/registry.h"

namespace {

namespace rgs = qcompat::rgs;

int LinesOf(const std::u16string& text) {
  int lines = 1;
  for (char16_t c : text) lines += c == u'\n';
  return lines;
}

void CheckError(const rgs::Error& error, const std::u16string& text) {
  if (error.message.empty() || error.line < 0 || error.line > LinesOf(text)) __builtin_trap();
}

// Deeper than the parser's bound (256 blocks below the root's) cannot be.
void CheckKeys(const std::vector<rgs::Key>& keys, int depth) {
  if (depth > 257) __builtin_trap();
  for (const rgs::Key& key : keys) {
    if (key.name.empty()) __builtin_trap();
    auto checkValue = [](const rgs::Value& v) {
      if (v.type != REG_SZ && v.type != REG_DWORD && v.type != REG_BINARY) __builtin_trap();
      if (v.type == REG_DWORD && v.bytes.size() != 4) __builtin_trap();
    };
    if (key.hasDefault) checkValue(key.defaultValue);
    for (const rgs::NamedValue& v : key.values) checkValue(v.value);
    CheckKeys(key.subkeys, depth + 1);
  }
}

void Read(const std::u16string& text) {
  rgs::Script script;
  rgs::Error error;
  if (!rgs::Parse(text, script, error)) {
    CheckError(error, text);
    return;
  }
  for (const rgs::Root& root : script.roots) {
    if (!root.hive) __builtin_trap();
    CheckKeys(root.keys, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  if (data[0] & 1) {
    text.resize((size - 1) / sizeof(char16_t));
    if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * sizeof(char16_t));
  } else {
    text.assign(data + 1, data + size);
  }
  Read(text);

  static const std::vector<std::pair<std::u16string, std::u16string>> kReplacements = {
      {u"MODULE", u"/opt/it's/lib.so"}, {u"CLSID", u"{AAAA0000-0000-0000-0000-000000000001}"}};
  std::u16string replaced;
  rgs::Error error;
  if (!rgs::Replace(text, kReplacements, replaced, error)) {
    CheckError(error, text);
    return 0;
  }
  Read(replaced);
  return 0;
}
