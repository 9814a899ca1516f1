// Reading a message file named in the registry into memory, through the platform's file
// functions (so the path is mapped as every Windows path is). Not exported.
#pragma once

#include <string>
#include <vector>

#include "qcompat/base/types.h"

namespace qcompat::eventlog {

// Message files are small; a larger file is refused (ERROR_FILE_TOO_LARGE) rather than read.
inline constexpr std::size_t kMaxMessageFileSize = 16 * 1024 * 1024;

// The whole file, or the Win32 error of opening or reading it.
DWORD ReadMessageFileBytes(const std::u16string& path, std::vector<BYTE>& bytes);

}  // namespace qcompat::eventlog
