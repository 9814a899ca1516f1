// The process's modules and the system's clocks.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Modules. An HMODULE is the address where the module is mapped, as on the platform. A null
// module is the main program. Names are POSIX path texts in UTF-16; the names of the platform's
// system libraries whose calls qcompat provides (kernel32.dll, advapi32.dll, ole32.dll,
// oleaut32.dll, without regard to case, ".dll" optional) find libqcompat.so itself.
QCOMPAT_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
QCOMPAT_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// GetModuleHandleExW flags.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
// With FROM_ADDRESS, lpModuleName is an address inside the module wanted (what the class framework
// asks to learn its own module). Without UNCHANGED_REFCOUNT the caller gets a reference of its own,
// which FreeLibrary gives back; PIN keeps the module loaded for good (PIN with UNCHANGED_REFCOUNT
// is ERROR_INVALID_PARAMETER, as on the platform).
QCOMPAT_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// Clocks. The tick counts are milliseconds since the system started; the performance counter
// counts nanoseconds of a monotonic clock.
QCOMPAT_API DWORD WINAPI GetTickCount(void);
QCOMPAT_API ULONGLONG WINAPI GetTickCount64(void);
QCOMPAT_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
QCOMPAT_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
