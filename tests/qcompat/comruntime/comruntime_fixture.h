// The fixture of the creation tests: its own state root, the test thread in the multithreaded
// apartment, and every server unloaded again at the end. Plus the registry and loader helpers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/temp_state.h"
#include "testserver/testserver.h"

namespace comruntime {

inline const std::string kServer = TESTSERVER_PATH;
inline const std::string kServerInitFails = TESTSERVER_INITFAILS_PATH;
inline const std::string kServerNoEntry = TESTSERVER_NOENTRY_PATH;

// Test paths and names are ASCII.
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

inline std::u16string ClassKeyName(REFCLSID clsid) {
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return u"CLSID\\" + std::u16string(text);
}

// Writes a string value below HKEY_CLASSES_ROOT (null name: the default value).
inline void SetClassesText(const std::u16string& key, LPCWSTR name, const std::u16string& text, DWORD type = REG_SZ) {
  CQRegKey hkey;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            hkey.ResetAndGetAddressOf(), nullptr),
            ERROR_SUCCESS);
  const LONG written = RegSetValueExW(hkey.Get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  ASSERT_EQ(written, ERROR_SUCCESS);
}

// threadingModel null: the class names none.
inline void RegisterServer(REFCLSID clsid, const std::string& module, DWORD type = REG_SZ,
                           LPCWSTR threadingModel = u"Both") {
  const std::u16string key = ClassKeyName(clsid) + u"\\InprocServer32";
  SetClassesText(key, nullptr, Wide(module), type);
  if (threadingModel) SetClassesText(key, u"ThreadingModel", threadingModel);
}

// Whether the process has the module mapped, asked without loading it.
inline bool IsLoaded(const std::string& module) {
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

// A count the loaded server reports; -1 when it is not loaded.
inline int ServerCount(const std::string& module, const char* name) {
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1;
  auto count = reinterpret_cast<TestServerCountFn>(::dlsym(handle, name));
  const int value = count ? count() : -1;
  ::dlclose(handle);
  return value;
}

class ComRuntimeTest : public testsupport::StateTest {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }

  // A copy of the server under the test's root: another file, so another module.
  std::string CopyOfServer(const std::string& name) {
    const std::filesystem::path copy = root().path() / name;
    std::filesystem::copy_file(kServer, copy);
    return copy.string();
  }
};

}  // namespace comruntime
