// Deleting and moving files with the platform's rules, shared by the Win32 calls and the C
// run-time's. Not exported.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

// DeleteFileW on a mapped path: ERROR_SUCCESS or the platform's error (ERROR_ACCESS_DENIED for a
// directory or a read-only file, ERROR_SHARING_VIOLATION while a handle does not share delete).
DWORD DeletePath(const std::string& path);

// MoveFileExW: ERROR_SUCCESS or the platform's error.
DWORD MovePath(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

}  // namespace qcompat
