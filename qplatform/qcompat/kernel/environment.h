// The process's environment variables.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Environment variables. Names are matched as on the platform, without regard to ASCII case,
// an exact match first. TEMP and TMP, when the environment lacks them, read as the temporary
// directory (TMP, TEMP, TMPDIR, then a folder of the user's own).
QCOMPAT_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
QCOMPAT_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// %NAME% references are replaced by the variable's value; a reference to an unknown variable is
// left as it stands. Returns the size needed with the NUL. When that exceeds nSize, nothing
// truncated is left behind: the buffer holds the empty text.
QCOMPAT_API DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
