// Modules: GetModuleHandleW, GetModuleHandleExW and GetModuleFileNameW over the dynamic loader.
#include "qcompat/kernel/internal/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

#include "qcompat/base/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/kernel/internal/library.h"
#include "qcompat/kernel/kernel.h"

namespace qcompat {
namespace {

std::string MainProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Where an object's first loadable segment is mapped, which is what dladdr calls its base.
std::uintptr_t MappingBase(const dl_phdr_info& info) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    if (info.dlpi_phdr[i].p_type == PT_LOAD && info.dlpi_phdr[i].p_vaddr < lowest) lowest = info.dlpi_phdr[i].p_vaddr;
  }
  return lowest == UINTPTR_MAX ? 0 : info.dlpi_addr + (lowest & ~(page - 1));
}

struct PathSearch {
  std::uintptr_t base = 0;
  bool found = false;
  bool main_program = false;
  std::string name;
};

int FindByBase(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<PathSearch*>(data);
  if (MappingBase(*info) != search->base) return 0;
  search->found = true;
  search->main_program = !info->dlpi_name || !*info->dlpi_name;
  if (!search->main_program) search->name = info->dlpi_name;
  return 1;
}

HMODULE BaseOfHandle(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return ModuleFromAddress(map->l_ld);
}

}  // namespace

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  if (!address || ::dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string ModulePath(HMODULE module) {
  if (!module) return MainProgramPath();
  PathSearch search;
  search.base = reinterpret_cast<std::uintptr_t>(module);
  ::dl_iterate_phdr(FindByBase, &search);
  if (!search.found) return std::string();
  if (search.main_program) return MainProgramPath();
  // The loader keeps the name a module was opened by; the platform gives a full path.
  if (search.name.front() != '/') {
    if (char* full = ::realpath(search.name.c_str(), nullptr)) {
      search.name = full;
      ::free(full);
    }
  }
  return search.name;
}

}  // namespace qcompat

namespace {

// The platform's system libraries whose calls qcompat provides: their names find libqcompat.so,
// so that code which looks a call up at run time (GetProcAddress of kernel32.dll's
// SetThreadDescription, say) finds qcompat's.
bool NamesSystemLibrary(LPCWSTR lpModuleName) {
  static const char* const kNames[] = {"kernel32", "advapi32", "ole32", "oleaut32"};
  std::string name = qcompat::ToUtf8(lpModuleName);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

QCOMPAT_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName && NamesSystemLibrary(lpModuleName)) {
    return qcompat::ModuleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleW));
  }
  // RTLD_NOLOAD: only a module already loaded is found, and it gains no reference that lasts.
  void* handle = ::dlopen(lpModuleName ? qcompat::ToUtf8(lpModuleName).c_str() : nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = qcompat::BaseOfHandle(handle);
  ::dlclose(handle);
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

QCOMPAT_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  constexpr DWORD kKnown =
      GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (phModule) *phModule = nullptr;
  if (!phModule || (dwFlags & ~kKnown) ||
      (dwFlags & (GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ==
          (GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HMODULE module;
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    module = GetModuleHandleW(lpModuleName);
    if (!module) return FALSE;
  } else {
    module = qcompat::ModuleFromAddress(lpModuleName);
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
  }
  // Without UNCHANGED_REFCOUNT the caller owns a reference, given back by FreeLibrary (or
  // FreeLibraryAndExitThread); PIN keeps the module for the process's life.
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    if (const DWORD error = qcompat::AddModuleReference(module, (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0)) {
      SetLastError(error);
      return FALSE;
    }
  }
  *phModule = module;
  return TRUE;
}

QCOMPAT_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  const std::string path = qcompat::ModulePath(hModule);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::u16string wide = qcompat::FromUtf8(path);
  if (wide.size() >= nSize) {
    // The platform's rule: as much as fits, NUL-terminated, the size given back, and the error.
    wide.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  wide.copy(lpFilename, wide.size());
  lpFilename[wide.size()] = u'\0';
  return static_cast<DWORD>(wide.size());
}
