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
    CQRegKey child;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, child.ResetAndGetAddressOf()) != ERROR_SUCCESS) continue;
    TakeSnapshot(child.Get(),
                 path.empty() ? std::u16string(name, nameSize) : path + u"\\" + std::u16string(name, nameSize), out);
  }
}

// The tree below root\subkey; empty when the key does not exist.
inline Snapshot SnapshotOf(HKEY root, const char16_t* subkey) {
  Snapshot out;
  CQRegKey key;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.ResetAndGetAddressOf()) != ERROR_SUCCESS) return out;
  TakeSnapshot(key.Get(), u"", out);
  return out;
}

}  // namespace atltest
