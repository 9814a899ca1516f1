#include "qcompat/fs/internal/fileinfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"

namespace qcompat {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

FILETIME ToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::int64_t ticks = seconds * 10000000LL + nanoseconds / 100 + kEpochDifference;
  const auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

FILETIME ToFileTime(const struct statx_timestamp& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

}  // namespace

DWORD AttributesFromMode(mode_t mode) {
  DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

DWORD QueryFileInfo(const std::string& path, FileInfo& out) {
  out = FileInfo{};
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  struct statx sx;
  bool dangling = false;
  if (::statx(AT_FDCWD, path.c_str(), 0, mask, &sx) != 0) {
    const int err = errno;
    if (err != ENOENT || ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx) != 0)
      return ErrorForPath(err, path);
    dangling = true;
  }
  out.attributes = AttributesFromMode(sx.stx_mode);
  if (dangling) out.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  out.lastAccess = ToFileTime(sx.stx_atime);
  out.lastWrite = ToFileTime(sx.stx_mtime);
  // Without a birth time the last write is the nearest honest answer (the change time can be
  // later than it).
  out.creation = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : out.lastWrite;
  out.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  return ERROR_SUCCESS;
}

DWORD SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ErrorForPath(errno, path);
  if (!S_ISREG(st.st_mode)) return ERROR_SUCCESS;
  const mode_t current = st.st_mode & 07777;
  const mode_t wanted = readOnly ? (current & ~mode_t{0222}) : (current | S_IWUSR);
  if (wanted != current && ::chmod(path.c_str(), wanted) != 0) return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace qcompat
