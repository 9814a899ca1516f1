// The process's modules and the system's clocks.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Modules. An HMODULE is the address where the module is mapped, as on the platform. A null
// module is the main program. Names are POSIX path texts in UTF-16.
QCOMPAT_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
QCOMPAT_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Clocks. The tick counts are milliseconds since the system started; the performance counter
// counts nanoseconds of a monotonic clock.
QCOMPAT_API DWORD WINAPI GetTickCount(void);
QCOMPAT_API ULONGLONG WINAPI GetTickCount64(void);
QCOMPAT_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
QCOMPAT_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
