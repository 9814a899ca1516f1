// Loading modules at run time: LoadLibraryW, LoadLibraryExW, FreeLibrary and GetProcAddress over
// the dynamic loader, with the module's DllMain called on its first load and its last unload.
#pragma once

#include "qcompat/base/base.h"

typedef INT_PTR(WINAPI* FARPROC)();

// DllMain reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryExW flags. DONT_RESOLVE_DLL_REFERENCES loads without calling DllMain; the others are
// accepted and load the module as usual.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

// The HMODULE is the module's mapping address, the same that GetModuleHandleW answers. A name
// without a separator is searched for by the dynamic loader, in the places it trusts to hold
// modules; a path is mapped as file names are, and its file checked before it is mapped
// (moduleimage.h).
QCOMPAT_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
QCOMPAT_API HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
QCOMPAT_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Names only: an ordinal (a value below 0x10000) finds nothing here.
QCOMPAT_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Drops one reference to hLibModule and ends the calling thread with dwExitCode, never returning
// into the module: the way for a thread that runs in a module to let it go as its last act. The
// frames between the thread's routine and this call are left as the platform leaves them, without
// their destructors. A thread that CreateThread did not make frees the module as it exits.
QCOMPAT_API DECLSPEC_NORETURN VOID WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode);
