// Reading registry trees back for comparison: every key below a key, with its values.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "qcompat/registry/registry.h"
#include "support/registry_values.h"

namespace atltest {

using testsupport::KeyExists;
using testsupport::StringValue;
using testsupport::Utf16Bytes;

// Key path (relative, "\"-separated, "" for the key itself) -> its values (name, type, bytes).
using Snapshot = std::map<std::u16string, std::vector<std::tuple<std::u16string, DWORD, std::string>>>;

inline void TakeSnapshot(HKEY key, const std::u16string& path, Snapshot& out) {
  auto& values = out[path];
  WCHAR name[512];
  std::string data(4096, '\0');
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 512, dataSize = static_cast<DWORD>(data.size()), type = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &dataSize)) break;
    values.emplace_back(std::u16string(name, nameSize), type, data.substr(0, dataSize));
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 512;
    if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr)) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    TakeSnapshot(child, path.empty() ? std::u16string(name, nameSize) : path + u"\\" + std::u16string(name, nameSize), out);
    RegCloseKey(child);
  }
}

// The tree below root\subkey; empty when the key does not exist.
inline Snapshot SnapshotOf(HKEY root, const char16_t* subkey) {
  Snapshot out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  TakeSnapshot(key, u"", out);
  RegCloseKey(key);
  return out;
}

}  // namespace atltest
