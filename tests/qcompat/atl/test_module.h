// The test module (testmodule/) loaded into the test program through the platform's loader.
#pragma once

#include <string>

#include "qcompat/kernel/library.h"

namespace atltest {

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Loads a module for the scope; loaded() says whether that worked.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) : path_(path), module_(LoadLibraryW(Wide(path).c_str())) {}
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  bool loaded() const { return module_ != nullptr; }
  HMODULE get() const { return module_; }
  const std::string& path() const { return path_; }
  template <class F>
  F* Entry(const char* name) const {
    // Through void(*)(), the type that converts to any function type without a warning.
    return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  std::string path_;
  HMODULE module_;
};

}  // namespace atltest
