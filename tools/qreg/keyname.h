// A key as the user names it: a root in its short or long form, then a path.
#pragma once

#include "console.h"
#include "qcompat/registry/registry.h"

namespace qreg {

struct KeyName {
  HKEY root = nullptr;
  Text rootName;  // always the long form, e.g. HKEY_LOCAL_MACHINE
  Text path;      // below the root, without leading or trailing backslashes; may be empty

  // The root spelled out, then the path: "HKEY_LOCAL_MACHINE\Software\X".
  Text Full() const { return path.empty() ? rootName : rootName + u"\\" + path; }
  KeyName Child(const Text& name) const { return KeyName{root, rootName, path.empty() ? name : path + u"\\" + name}; }
  // The levels the key lies below its hive's root (HKEY_CLASSES_ROOT is two levels down).
  std::size_t Levels() const;
};

// HKLM, HKCU, HKCR, HKU and HKCC, or the long names, in any case. False for anything else
// (another machine's registry included).
bool ParseKeyName(const Text& text, KeyName& key);

// Case-insensitive comparison of ASCII-cased words (switches, roots, type names).
bool SameWord(std::u16string_view a, std::u16string_view b);

}  // namespace qreg
