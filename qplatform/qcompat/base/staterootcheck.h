// One of ours, not the platform's: the tools ask whether the state root (QCOMPAT_ROOT, else the
// per-user default) is trusted before they start, so that they can say why instead of failing
// later with a bare ERROR_ACCESS_DENIED.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// ERROR_SUCCESS when the state root may be used (a missing one too: it is made on first write);
// ERROR_ACCESS_DENIED for a root that another account owns or may write, or another error. On
// failure lpBuffer receives the reason, UTF-8, one sentence ("the state root /x is refused: ..."),
// cut to nSize bytes with its NUL. Nothing goes to the debugger output.
QCOMPAT_API DWORD WINAPI QCompatCheckStateRoot(LPSTR lpBuffer, DWORD nSize);
