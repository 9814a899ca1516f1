// What the registry tests share: an owning key holder and a fixture with its own state root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "qcompat/registry/registry.h"
#include "support/temp_state.h"

namespace regtest {

// Owns an HKEY and closes it. Usage: Key k; RegOpenKeyExW(..., k.out());
class Key {
 public:
  Key() = default;
  ~Key() { Reset(); }
  Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  PHKEY out() {
    Reset();
    return &key_;
  }
  HKEY get() const { return key_; }
  // Gives up ownership, for tests that close the key themselves.
  HKEY Release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
  }
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

inline std::string Utf16Bytes(const std::u16string& text, bool withNul = true) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  if (withNul) bytes.append(2, '\0');
  return bytes;
}

inline std::string DwordBytes(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

class RegistryTest : public testsupport::StateTest {
 public:
  Key Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    Key key;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key.out(), nullptr), ERROR_SUCCESS);
    return key;
  }
  Key Open(HKEY root, const char16_t* path, REGSAM sam) {
    Key key;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, sam, key.out()), ERROR_SUCCESS);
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
