// A file's attributes, times and size in the platform's terms, read from the file system. Shared by
// the attribute calls and the directory search. Not exported.
#pragma once

#include <sys/stat.h>

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

struct FileInfo {
  DWORD attributes = 0;
  FILETIME creation = {};
  FILETIME lastAccess = {};
  FILETIME lastWrite = {};
  ULONGLONG size = 0;  // 0 for a directory
};

// Follows symbolic links; a dangling link is described by itself, with
// FILE_ATTRIBUTE_REPARSE_POINT. ERROR_SUCCESS or the platform's error for path.
DWORD QueryFileInfo(const std::string& path, FileInfo& out);

// The platform's attributes for a file of this mode: directory or archive, read-only when the
// owner may not write.
DWORD AttributesFromMode(mode_t mode);

// Read-only, the platform's attribute: the owner has no write permission.
inline bool IsReadOnlyMode(mode_t mode) { return !(mode & S_IWUSR); }

// Gives a regular file the read-only attribute (every write permission removed) or takes it away
// (the owner may write again). Directories keep their permissions. ERROR_SUCCESS or the error.
DWORD SetReadOnly(const std::string& path, bool readOnly);

}  // namespace qcompat
