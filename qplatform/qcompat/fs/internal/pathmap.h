// The mapping of the platform's path names onto POSIX ones, and the file-not-found errors that
// depend on the path (see fs.h for the rules). Not exported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qcompat/base/types.h"

namespace qcompat {

struct MappedPath {
  std::string path;         // the POSIX path; ends in '/' when the name ended in a separator
  std::size_t rootEnd = 0;  // length of the root part of path that ".." cannot leave (0: relative)
};

// Wildcards (* and ?) are refused with ERROR_INVALID_NAME unless allowed, and then only in the
// last name.
enum class Wildcards { Refuse, AllowInLastName };

// ERROR_SUCCESS, or the error for a name that cannot be mapped: ERROR_INVALID_PARAMETER (null),
// ERROR_PATH_NOT_FOUND (empty), ERROR_BAD_NETPATH (network path), ERROR_INVALID_NAME (characters
// the platform refuses in names, or text that is not UTF-16).
DWORD MapPath(LPCWSTR lpPath, MappedPath& out, Wildcards wildcards = Wildcards::Refuse);
DWORD MapPath(LPCWSTR lpPath, std::string& out);

// Splits text at both separators and resolves "." and ".." by name; ".." at the top of a rooted
// path stays at the root, at the top of a relative one it is kept.
std::vector<std::u16string_view> ResolveNames(std::u16string_view text, bool rooted);

inline bool IsPathSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The platform's error for errno on a call that named path: ENOENT is ERROR_PATH_NOT_FOUND when
// the directory holding the last name is missing too, else ERROR_FILE_NOT_FOUND; every other
// errno goes through Win32ErrorFromErrno.
DWORD ErrorForPath(int err, const std::string& path);

// The platform's form of a POSIX path: slashes become backslashes.
std::u16string PlatformFormOf(const std::string& posixPath);

// Copies text to a caller's buffer under the platform's rule: the length without NUL when it fits
// (with the NUL), else the size needed with the NUL, and nothing copied.
DWORD CopyPathOut(std::u16string_view text, LPWSTR lpBuffer, DWORD nBufferLength);

}  // namespace qcompat
