// An owning holder of one open registry key, for qcompat's own registry readers and writers. Not
// exported. Usage:
//   KeyHolder key;
//   if (RegOpenKeyExW(root, path, 0, KEY_READ, key.out()) == ERROR_SUCCESS) use(key.get());
#pragma once

#include "qcompat/registry/registry.h"

namespace qcompat::registry {

// Closes its key on destruction and before out() hands the slot to an opening call again, so that
// a reused holder leaks nothing. One thread at a time, like the HKEY it holds.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() { Close(); }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;

  PHKEY out() {
    Close();
    return &key_;
  }
  HKEY get() const { return key_; }
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace qcompat::registry
