// The per-thread last error.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

QCOMPAT_API DWORD WINAPI GetLastError(void);
QCOMPAT_API void WINAPI SetLastError(DWORD dwErrCode);
