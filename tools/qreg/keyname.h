// A key as the user names it: a root in its short or long form, then a path.
#pragma once

#include "console.h"
#include "qcompat/registry/registry.h"

namespace qreg {

struct KeyName {
  HKEY root = nullptr;
  CQWString rootName;  // always the long form, e.g. HKEY_LOCAL_MACHINE
  CQWString path;      // below the root, without leading or trailing backslashes; may be empty

  // The root spelled out, then the path: "HKEY_LOCAL_MACHINE\Software\X".
  CQWString Full() const { return path.empty() ? rootName : rootName + _T("\\") + path; }
  KeyName Child(const CQWString& name) const {
    return KeyName{root, rootName, path.empty() ? name : path + _T("\\") + name};
  }
  // The levels the key lies below its hive's root (HKEY_CLASSES_ROOT is two levels down).
  std::size_t Levels() const;
};

// HKLM, HKCU, HKCR, HKU and HKCC, or the long names, in any case. False for anything else
// (another machine's registry included).
bool ParseKeyName(const CQWString& text, KeyName& key);

// Case-insensitive comparison of ASCII-cased words (switches, roots, type names).
bool SameWord(CQWStringView a, CQWStringView b);

}  // namespace qreg
