// The run-time module loader: one record per module loaded through it, holding one reference of
// the dynamic loader and the count of LoadLibrary calls not yet balanced by FreeLibrary.
#include "qcompat/kernel/internal/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "qcompat/base/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/kernel/internal/module.h"

namespace qcompat {
namespace {

typedef BOOL(WINAPI* DllMainFn)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

struct LoadedModule {
  void* handle = nullptr;  // one reference of the dynamic loader
  ULONG references = 0;
  bool attached = false;  // DllMain(DLL_PROCESS_ATTACH) was called and must be balanced
};

// The loader lock: recursive, since a DllMain may load or free other modules, as the platform
// lets it. Never destroyed: modules stay loaded through the process's exit.
// Limitation: DllMain hears neither thread attach and detach nor the process's exit.
struct Loader {
  std::recursive_mutex lock;
  std::map<HMODULE, LoadedModule> modules;
};

Loader& TheLoader() {
  static Loader* loader = new Loader;
  return *loader;
}

HMODULE BaseOf(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return ModuleFromAddress(map->l_ld);
}

// The symbol only when it lies in the module itself: dlsym also searches the dependencies.
void* OwnSymbol(void* handle, HMODULE module, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) return nullptr;
  Dl_info info;
  if (::dladdr(symbol, &info) == 0 || info.dli_fbase != module) return nullptr;
  return symbol;
}

void CallDllMain(void* handle, HMODULE module, DWORD reason, BOOL& answer) {
  answer = TRUE;
  if (auto* entry = reinterpret_cast<DllMainFn>(OwnSymbol(handle, module, "DllMain"))) {
    answer = entry(reinterpret_cast<HINSTANCE>(module), reason, nullptr);
  }
}

DWORD OpenFile(LPCWSTR lpLibFileName, void*& handle) {
  std::u16string_view name(lpLibFileName);
  std::string file;
  const bool isPath = name.find_first_of(u"\\/") != std::u16string_view::npos;
  if (isPath) {
    if (const DWORD error = MapPath(lpLibFileName, file)) return error;
  } else {
    file = ToUtf8(name);
  }
  handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return ERROR_SUCCESS;
  struct stat st;
  // A file that is there but will not load is a bad image; one that is not there is missing.
  return isPath && ::stat(file.c_str(), &st) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
}

}  // namespace

DWORD LoadModule(LPCWSTR lpLibFileName, DWORD dwFlags, HMODULE& out) {
  out = nullptr;
  if (!lpLibFileName) return ERROR_INVALID_PARAMETER;
  if (!*lpLibFileName) return ERROR_MOD_NOT_FOUND;
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.lock);
  void* handle = nullptr;
  if (const DWORD error = OpenFile(lpLibFileName, handle)) return error;
  const HMODULE module = BaseOf(handle);
  if (!module) {
    ::dlclose(handle);
    return ERROR_BAD_EXE_FORMAT;
  }
  auto it = loader.modules.find(module);
  if (it != loader.modules.end()) {
    ::dlclose(handle);  // the record keeps its own reference
    ++it->second.references;
    out = module;
    return ERROR_SUCCESS;
  }
  LoadedModule& record = loader.modules[module];
  record.handle = handle;
  record.references = 1;
  if (!(dwFlags & DONT_RESOLVE_DLL_REFERENCES)) {
    BOOL answer;
    CallDllMain(handle, module, DLL_PROCESS_ATTACH, answer);
    if (!answer) {
      // The platform's rule: a refused attach is followed by the detach, then the unload.
      CallDllMain(handle, module, DLL_PROCESS_DETACH, answer);
      loader.modules.erase(module);
      ::dlclose(handle);
      return ERROR_DLL_INIT_FAILED;
    }
    record.attached = true;
  }
  out = module;
  return ERROR_SUCCESS;
}

DWORD FreeModule(HMODULE module) {
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.lock);
  auto it = loader.modules.find(module);
  if (it == loader.modules.end()) {
    // A module the program was linked with stays; anything else is not a module.
    return module && !ModulePath(module).empty() ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND;
  }
  if (--it->second.references > 0) return ERROR_SUCCESS;
  LoadedModule record = it->second;
  if (record.attached) {
    BOOL ignored;
    CallDllMain(record.handle, module, DLL_PROCESS_DETACH, ignored);
  }
  loader.modules.erase(module);
  ::dlclose(record.handle);
  return ERROR_SUCCESS;
}

void* ModuleSymbol(HMODULE module, const char* name) {
  {
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> hold(loader.lock);
    auto it = loader.modules.find(module);
    if (it != loader.modules.end()) return OwnSymbol(it->second.handle, module, name);
  }
  // A module loaded otherwise (the program, a library it links): found without a lasting reference.
  const std::string path = module ? ModulePath(module) : std::string();
  if (module && path.empty()) return nullptr;
  void* handle = ::dlopen(module ? path.c_str() : nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  const HMODULE base = module ? module : BaseOf(handle);
  void* symbol = base ? OwnSymbol(handle, base, name) : nullptr;
  ::dlclose(handle);
  return symbol;
}

}  // namespace qcompat

QCOMPAT_API HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (hFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE module;
  if (const DWORD error = qcompat::LoadModule(lpLibFileName, dwFlags, module)) {
    SetLastError(error);
    return nullptr;
  }
  return module;
}

QCOMPAT_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

QCOMPAT_API BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (const DWORD error = qcompat::FreeModule(hLibModule)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

QCOMPAT_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  const bool ordinal = reinterpret_cast<UINT_PTR>(lpProcName) < 0x10000;
  void* symbol = ordinal ? nullptr : qcompat::ModuleSymbol(hModule, lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}
