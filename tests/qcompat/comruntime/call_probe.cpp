#include "call_probe.h"

#include <dlfcn.h>

#include "qcompat/registry/registry.h"

namespace probe {
std::atomic<int> dlopens{0};
std::atomic<int> keyOpens{0};
}  // namespace probe

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using Fn = void* (*)(const char*, int);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "dlopen"));
  ++probe::dlopens;
  return next(file, mode);
}

QCOMPAT_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                         PHKEY phkResult) {
  using Fn = LSTATUS (*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "RegOpenKeyExW"));
  ++probe::keyOpens;
  return next(hKey, lpSubKey, ulOptions, samDesired, phkResult);
}
