// The platform's registry element limits, which qreg checks where it reads names from a file or
// walks a tree: the registry refuses to create more, so more is found only in a hive written by
// other means.
#pragma once

#include <cstddef>

#include "qcompat/registry/registry.h"

namespace qreg {

constexpr std::size_t kMaxKeyNameLength = 255;  // characters of one key name (a path component)
constexpr std::size_t kMaxKeyLevels = 512;      // levels below a hive's root
constexpr std::size_t kMaxValueNameLength = 16383;

// The levels that HKEY_CLASSES_ROOT itself lies below its hive's root (HKLM\Software\Classes).
constexpr std::size_t kClassesRootLevels = 2;

}  // namespace qreg
