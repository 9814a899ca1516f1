// The process's environment, its modules, and the system's clocks.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Environment variables. Names are matched as on the platform, without regard to ASCII case,
// an exact match first. TEMP and TMP, when the environment lacks them, read as the temporary
// directory (TMP, TEMP, TMPDIR, then /tmp).
QCOMPAT_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
QCOMPAT_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// %NAME% references are replaced by the variable's value; a reference to an unknown variable is
// left as it stands. Returns the size needed with the NUL. When that exceeds nSize, nothing
// truncated is left behind: the buffer holds the empty text.
QCOMPAT_API DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);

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
