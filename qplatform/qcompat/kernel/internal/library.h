// The loader's own forms of LoadLibraryExW, FreeLibrary and GetProcAddress, for the COM runtime and
// the resource functions. Not exported.
#pragma once

#include "qcompat/kernel/library.h"

namespace qcompat {

// The loader's own forms, which report a Win32 error instead of setting the thread's last error:
// ERROR_MOD_NOT_FOUND (no such file or name), ERROR_ACCESS_DENIED (unreadable, or a folder),
// ERROR_BAD_EXE_FORMAT (not a module for this machine, or one the loader refuses),
// ERROR_DLL_INIT_FAILED (DllMain answered FALSE; the module is unloaded again).
DWORD LoadModule(LPCWSTR lpLibFileName, DWORD dwFlags, HMODULE& out);
// One more reference to a module the loader holds (bPin: it then stays for the process's life); a
// module the program was linked with needs none and stays anyway. ERROR_MOD_NOT_FOUND otherwise.
DWORD AddModuleReference(HMODULE module, bool bPin);
// Drops one reference; the last calls DllMain(DLL_PROCESS_DETACH) and unmaps the module.
DWORD FreeModule(HMODULE module);
// A symbol the module itself defines (not one of its dependencies'); null when it has none.
void* ModuleSymbol(HMODULE module, const char* name);

}  // namespace qcompat
