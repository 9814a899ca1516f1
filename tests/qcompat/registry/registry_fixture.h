// What the registry tests share: an owning key holder and a fixture with its own state root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "qcompat/registry/registry.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace regtest {

using Key = CQRegKey;
using testsupport::DwordBytes;
using testsupport::Utf16Bytes;

class RegistryTest : public testsupport::StateTest {
 public:
  Key Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    Key key;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    return key;
  }
  Key Open(HKEY root, const char16_t* path, REGSAM sam) {
    Key key;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, sam, key.ResetAndGetAddressOf()), ERROR_SUCCESS);
    return key;
  }
  static LONG Set(HKEY key, const char16_t* name, DWORD type, const std::string& bytes) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // The stored bytes of a value, through a size query and a read; empty with the error on failure.
  static LONG Get(HKEY key, const char16_t* name, DWORD& type, std::string& bytes) {
    DWORD size = 0;
    LONG error = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (error) return error;
    bytes.assign(size, '\0');
    error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(bytes.data()), &size);
    bytes.resize(size);
    return error;
  }
  std::filesystem::path HiveFile(const std::string& name) const {
    return root().path() / "root" / "registry" / name;
  }
  std::filesystem::path UserHiveFile() const { return HiveFile("user-" + std::to_string(::getuid()) + ".db"); }
};

}  // namespace regtest
