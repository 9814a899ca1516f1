// The per-thread last error and its errno mapping.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

QCOMPAT_API DWORD WINAPI GetLastError(void);
QCOMPAT_API void WINAPI SetLastError(DWORD dwErrCode);

#ifdef QCOMPAT_BUILDING
namespace qcompat {
// The one place where errno becomes a Win32 error; every POSIX-backed call in qcompat uses it.
DWORD Win32ErrorFromErrno(int err);
// Sets the thread's last error from errno and returns it.
DWORD SetLastErrorFromErrno();
}  // namespace qcompat
#endif
