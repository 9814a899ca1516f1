// The run-time module loader: one record per module loaded through it, holding one reference of
// the dynamic loader and the count of LoadLibrary calls not yet balanced by FreeLibrary.
#include "qcompat/kernel/internal/library.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/kernel/internal/module.h"
#include "qcompat/kernel/internal/moduleimage.h"

namespace qcompat {
namespace {

typedef BOOL(WINAPI* DllMainFn)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

struct LoadedModule {
  void* handle = nullptr;  // one reference of the dynamic loader
  ULONG references = 0;
  bool attached = false;  // DllMain(DLL_PROCESS_ATTACH) was called and must be balanced
  bool pinned = false;  // GetModuleHandleExW's PIN: never unloaded
  bool byDescriptor = false;  // opened through `file`'s descriptor (below)
  FileId file;
};

// The loader lock: recursive, since a DllMain may load or free other modules, as the platform
// lets it. Never destroyed: modules stay loaded through the process's exit.
// Limitation: DllMain hears neither thread attach and detach nor the process's exit.
//
// A module file is checked through a descriptor and loaded through that same descriptor
// (/proc/self/fd/N), so that what is mapped is what was checked even if the path changes in
// between. The dynamic loader then knows the module by that name, and matches a later dlopen of
// the same name to it without opening anything: so the descriptor stays open, and its number
// taken, for as long as the loader may still know the module by it (longer than our last
// FreeLibrary when the loader keeps the module: one marked to stay, or one loaded also by name).
struct Loader {
  std::recursive_mutex lock;
  std::map<HMODULE, LoadedModule> modules;
  std::map<FileId, UniqueFd> descriptors;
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

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The module's name in the dynamic loader's table (and so in dladdr, dl_iterate_phdr and a
// debugger): the path it was loaded from, not the descriptor's name. The loader owns the name
// (it frees it when it unloads the module), so the new one is allocated as its own was, and the
// switch is made inside dl_iterate_phdr, which holds the loader's lock against other readers.
void NameAfterPath(void* handle, const std::string& descriptorPath, const std::string& file) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
  if (descriptorPath != map->l_name) return;  // the module was loaded by its path before
  char* real = file.front() == '/' ? nullptr : ::realpath(file.c_str(), nullptr);
  char* name = real ? real : ::strdup(file.c_str());
  if (!name) return;
  struct Rename {
    link_map* map;
    char* name;
  } rename{map, name};
  ::dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* data) {
        auto* r = static_cast<Rename*>(data);
        ::free(std::exchange(r->map->l_name, r->name));
        return 1;
      },
      &rename);
}

// Forgets a module file's descriptor once the dynamic loader no longer knows any module by its
// name.
void ReleaseDescriptor(Loader& loader, const FileId& file) {
  auto it = loader.descriptors.find(file);
  if (it == loader.descriptors.end()) return;
  if (void* still = ::dlopen(DescriptorPath(it->second.get()).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    ::dlclose(still);
    return;
  }
  loader.descriptors.erase(it);
}

// Opens a module: a name without a separator through the dynamic loader's search (which is
// trusted to hold modules), a path through its checked descriptor.
DWORD OpenFile(Loader& loader, LPCWSTR lpLibFileName, LoadedModule& record) {
  std::u16string_view name(lpLibFileName);
  if (name.find_first_of(u"\\/") == std::u16string_view::npos) {
    record.handle = ::dlopen(ToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    return record.handle ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND;
  }
  std::string file;
  if (const DWORD error = MapPath(lpLibFileName, file)) return error;
  UniqueFd fd;
  FileId id;
  if (const DWORD error = OpenModuleImage(file, fd, id)) return error;
  // The same file loaded before keeps its first descriptor: the name the loader knows it by.
  auto it = loader.descriptors.try_emplace(id, std::move(fd)).first;
  const std::string path = DescriptorPath(it->second.get());
  record.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!record.handle) {
    ReleaseDescriptor(loader, id);
    return ERROR_BAD_EXE_FORMAT;  // checked, but refused by the loader (a dependency missing, say)
  }
  NameAfterPath(record.handle, path, file);
  record.byDescriptor = true;
  record.file = id;
  return ERROR_SUCCESS;
}

// Gives the dynamic loader's reference back and with it, when it was the last, the descriptor.
void CloseFile(Loader& loader, const LoadedModule& record) {
  ::dlclose(record.handle);
  if (record.byDescriptor) ReleaseDescriptor(loader, record.file);
}

}  // namespace

DWORD LoadModule(LPCWSTR lpLibFileName, DWORD dwFlags, HMODULE& out) {
  out = nullptr;
  if (!lpLibFileName) return ERROR_INVALID_PARAMETER;
  if (!*lpLibFileName) return ERROR_MOD_NOT_FOUND;
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.lock);
  LoadedModule opened;
  if (const DWORD error = OpenFile(loader, lpLibFileName, opened)) return error;
  const HMODULE module = BaseOf(opened.handle);
  if (!module) {
    CloseFile(loader, opened);
    return ERROR_BAD_EXE_FORMAT;
  }
  auto it = loader.modules.find(module);
  if (it != loader.modules.end()) {
    ::dlclose(opened.handle);  // the record keeps its own reference
    if (opened.byDescriptor && !it->second.byDescriptor) {
      // Loaded by name before: the descriptor is now a name of it too, released with the module.
      it->second.byDescriptor = true;
      it->second.file = opened.file;
    }
    ++it->second.references;
    out = module;
    return ERROR_SUCCESS;
  }
  LoadedModule& record = loader.modules[module];
  record = opened;
  record.references = 1;
  if (!(dwFlags & DONT_RESOLVE_DLL_REFERENCES)) {
    BOOL answer;
    CallDllMain(record.handle, module, DLL_PROCESS_ATTACH, answer);
    if (!answer) {
      // The platform's rule: a refused attach is followed by the detach, then the unload.
      CallDllMain(record.handle, module, DLL_PROCESS_DETACH, answer);
      loader.modules.erase(module);
      CloseFile(loader, opened);
      return ERROR_DLL_INIT_FAILED;
    }
    record.attached = true;
  }
  out = module;
  return ERROR_SUCCESS;
}

DWORD AddModuleReference(HMODULE module, bool bPin) {
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.lock);
  auto it = loader.modules.find(module);
  if (it == loader.modules.end()) {
    return module && !ModulePath(module).empty() ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND;
  }
  ++it->second.references;
  if (bPin) it->second.pinned = true;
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
  if (it->second.pinned || --it->second.references > 0) return ERROR_SUCCESS;
  LoadedModule record = it->second;
  if (record.attached) {
    BOOL ignored;
    CallDllMain(record.handle, module, DLL_PROCESS_DETACH, ignored);
  }
  loader.modules.erase(module);
  CloseFile(loader, record);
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
