// qregsvr [-u] [-s] MODULE: loads an in-process server and calls its DllRegisterServer (or, with
// -u, DllUnregisterServer), in the manner of the platform's regsvr32.
//
// Output: a success line on standard output unless -s; failures on standard error, also with -s.
// Exit codes: 0 success; 1 the entry point answered a failure HRESULT, or the state root, where
// registrations go, cannot be used; 2 wrong usage; 3 the module could not be loaded; 4 the module
// has no such entry point.
#include <cstdio>
#include <cstring>
#include <string>

#include "messages.h"
#include "narrowtext.h"
#include "qcompat/base/staterootcheck.h"
#include "qcompat/kernel/library.h"

namespace {

constexpr int kSucceeded = 0;
constexpr int kEntryFailed = 1;
constexpr int kUsage = 2;
constexpr int kNotLoaded = 3;
constexpr int kNoEntry = 4;

typedef HRESULT(STDAPICALLTYPE RegistrationEntry)();

int Usage(FILE* out) {
  std::fputs(
      "Usage: qregsvr [-u] [-s] MODULE\n"
      "  Registers an in-process server (calls its DllRegisterServer).\n"
      "  -u  unregisters it instead (DllUnregisterServer)\n"
      "  -s  silent: no line on success\n"
      "Exit codes: 0 success, 1 the server's call failed, 2 wrong usage,\n"
      "            3 the module could not be loaded, 4 the entry point is missing.\n",
      out);
  return out == stdout ? kSucceeded : kUsage;
}

// Holds the loaded module for the run.
class Module {
 public:
  explicit Module(HMODULE module) : module_(module) {}
  ~Module() {
    if (module_) FreeLibrary(module_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-u") == 0) {
      unregister = true;
    } else if (std::strcmp(arg, "-s") == 0) {
      silent = true;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      return Usage(stdout);
    } else if (arg[0] == '-' || path) {
      std::fprintf(stderr, "qregsvr: unexpected argument '%s'\n", arg);
      return Usage(stderr);
    } else {
      path = arg;
    }
  }
  if (!path) return Usage(stderr);
  char reason[1024];
  if (QCompatCheckStateRoot(reason, sizeof reason) != ERROR_SUCCESS) {
    std::fprintf(stderr, "qregsvr: %s\n", reason);
    return kEntryFailed;
  }

  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  Module module(LoadLibraryW(narrowtext::Wide(path).c_str()));
  if (!module.get()) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    std::fprintf(stderr, "The module %s could not be loaded.\n  %s\n", path, qregsvr::DescribeHresult(hr).c_str());
    return kNotLoaded;
  }
  // Through void(*)(), which converts to any function type without a warning.
  auto* entry = reinterpret_cast<RegistrationEntry*>(reinterpret_cast<void (*)()>(GetProcAddress(module.get(), entryName)));
  if (!entry) {
    std::fprintf(stderr, "The module %s was loaded, but the entry point %s was not found.\n", path, entryName);
    return kNoEntry;
  }
  const HRESULT hr = entry();
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s in %s failed.\n  %s\n", entryName, path, qregsvr::DescribeHresult(hr).c_str());
    return kEntryFailed;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entryName, path);
  return kSucceeded;
}
