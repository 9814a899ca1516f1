// The errno mapping behind the last error. Not exported.
#pragma once

#include "qcompat/base/lasterror.h"

namespace qcompat {
// The one place where errno becomes a Win32 error; every POSIX-backed call in qcompat uses it.
DWORD Win32ErrorFromErrno(int err);
// Sets the thread's last error from errno and returns it.
DWORD SetLastErrorFromErrno();
}  // namespace qcompat
