// The C run-time's low-level file I/O, on the same opening, sharing, deleting and moving rules as
// the Win32 calls.
#include "qcompat/fs/crtio.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>

#include "qcompat/base/errorcodes.h"
#include "qcompat/fs/internal/fileinfo.h"
#include "qcompat/fs/internal/fileops.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/openfile.h"
#include "qcompat/fs/internal/pathmap.h"

namespace qcompat {
namespace {

// The run-time's translation of the system's errors into errno.
int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NO_MORE_FILES: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIRECTORY: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EINVAL;
  }
}

int FailWith(int err) {
  errno = err;
  return -1;
}

int FailWin32(DWORD error) { return FailWith(ErrnoFromWin32(error)); }

constexpr int kKnownFlags = _O_RDONLY | _O_WRONLY | _O_RDWR | _O_APPEND | _O_RANDOM | _O_SEQUENTIAL | _O_NOINHERIT |
                            _O_CREAT | _O_TRUNC | _O_EXCL | _O_SHORT_LIVED | _O_TEXT | _O_BINARY | _O_WTEXT |
                            _O_U16TEXT | _O_U8TEXT;

int OpenDescriptor(const WCHAR* filename, int oflag, int shflag, int pmode) {
  if (oflag & ~kKnownFlags) return FailWith(EINVAL);
  if ((oflag & (_O_WRONLY | _O_RDWR)) == (_O_WRONLY | _O_RDWR)) return FailWith(EINVAL);
  if ((oflag & (_O_TEXT | _O_BINARY)) == (_O_TEXT | _O_BINARY)) return FailWith(EINVAL);
  OpenRequest request;
  switch (shflag) {
    case _SH_DENYRW: request.dwShareMode = 0; break;
    case _SH_DENYWR: request.dwShareMode = FILE_SHARE_READ; break;
    case _SH_DENYRD: request.dwShareMode = FILE_SHARE_WRITE; break;
    case _SH_DENYNO: request.dwShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return FailWith(EINVAL);
  }
  if (oflag & _O_WRONLY)
    request.dwDesiredAccess = GENERIC_WRITE;
  else if (oflag & _O_RDWR)
    request.dwDesiredAccess = GENERIC_READ | GENERIC_WRITE;
  else
    request.dwDesiredAccess = GENERIC_READ;
  if (oflag & _O_CREAT) {
    request.dwCreationDisposition = (oflag & _O_EXCL) ? CREATE_NEW : (oflag & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
    if (!(pmode & _S_IWRITE)) request.dwFlagsAndAttributes = FILE_ATTRIBUTE_READONLY;
  } else {
    request.dwCreationDisposition = (oflag & _O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
  }
  request.appendAlways = (oflag & _O_APPEND) != 0;
  DWORD error = MapPath(filename, request.path);
  OpenedFile opened;
  if (error == ERROR_SUCCESS) error = OpenFile(request, opened);
  if (error != ERROR_SUCCESS) return FailWin32(error);
  return opened.fd.release();
}

}  // namespace
}  // namespace qcompat

QCOMPAT_API int __cdecl _wopen(const WCHAR* filename, int oflag, ...) {
  int pmode = 0;
  if (oflag & _O_CREAT) {
    va_list args;
    va_start(args, oflag);
    pmode = va_arg(args, int);
    va_end(args);
  }
  return qcompat::OpenDescriptor(filename, oflag, _SH_DENYNO, pmode);
}

QCOMPAT_API int __cdecl _wsopen(const WCHAR* filename, int oflag, int shflag, ...) {
  int pmode = 0;
  if (oflag & _O_CREAT) {
    va_list args;
    va_start(args, shflag);
    pmode = va_arg(args, int);
    va_end(args);
  }
  return qcompat::OpenDescriptor(filename, oflag, shflag, pmode);
}

QCOMPAT_API errno_t __cdecl _wsopen_s(int* pfh, const WCHAR* filename, int oflag, int shflag, int pmode) {
  if (!pfh) return errno = EINVAL;
  *pfh = qcompat::OpenDescriptor(filename, oflag, shflag, pmode);
  return *pfh < 0 ? errno : 0;
}

QCOMPAT_API int __cdecl _read(int fd, void* buffer, unsigned int buffer_size) {
  if (buffer_size > INT_MAX || (!buffer && buffer_size)) return qcompat::FailWith(EINVAL);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, buffer_size);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

QCOMPAT_API int __cdecl _write(int fd, const void* buffer, unsigned int count) {
  if (count > INT_MAX || (!buffer && count)) return qcompat::FailWith(EINVAL);
  const auto* bytes = static_cast<const char*>(buffer);
  unsigned int done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return -1;
      break;  // the count so far; the error shows on the next call
    }
    done += static_cast<unsigned int>(n);
  }
  return static_cast<int>(done);
}

QCOMPAT_API int __cdecl _close(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so only EBADF is a failure.
  if (::close(fd) != 0 && errno == EBADF) return -1;
  return 0;
}

QCOMPAT_API LONGLONG __cdecl _lseeki64(int fd, LONGLONG offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return qcompat::FailWith(EINVAL);
  const off_t position = ::lseek(fd, static_cast<off_t>(offset), origin);
  return position < 0 ? -1 : static_cast<LONGLONG>(position);
}

QCOMPAT_API LONG __cdecl _lseek(int fd, LONG offset, int origin) {
  const off_t before = ::lseek(fd, 0, SEEK_CUR);
  if (before < 0) return -1;
  const LONGLONG position = _lseeki64(fd, offset, origin);
  if (position < 0) return -1;
  if (position > 0x7FFFFFFF) {
    ::lseek(fd, before, SEEK_SET);
    return qcompat::FailWith(EINVAL);
  }
  return static_cast<LONG>(position);
}

QCOMPAT_API int __cdecl _wchmod(const WCHAR* filename, int pmode) {
  std::string path;
  DWORD error = qcompat::MapPath(filename, path);
  if (error == ERROR_SUCCESS) error = qcompat::SetReadOnly(path, !(pmode & _S_IWRITE));
  return error == ERROR_SUCCESS ? 0 : qcompat::FailWin32(error);
}

QCOMPAT_API int __cdecl _wunlink(const WCHAR* filename) {
  std::string path;
  DWORD error = qcompat::MapPath(filename, path);
  if (error == ERROR_SUCCESS) error = qcompat::DeletePath(path);
  return error == ERROR_SUCCESS ? 0 : qcompat::FailWin32(error);
}

QCOMPAT_API int __cdecl _wrename(const WCHAR* oldname, const WCHAR* newname) {
  const DWORD error = qcompat::MovePath(oldname, newname, MOVEFILE_COPY_ALLOWED);
  if (error == ERROR_SUCCESS) return 0;
  return qcompat::FailWith(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                               ? EACCES
                               : qcompat::ErrnoFromWin32(error));
}

QCOMPAT_API int __cdecl _waccess(const WCHAR* path, int mode) {
  if (mode & ~6) return qcompat::FailWith(EINVAL);
  std::string mapped;
  qcompat::FileInfo info;
  DWORD error = qcompat::MapPath(path, mapped);
  if (error == ERROR_SUCCESS) error = qcompat::QueryFileInfo(mapped, info);
  if (error != ERROR_SUCCESS) return qcompat::FailWin32(error);
  // Directories are always writable on the platform: their read-only flag does not count.
  if ((mode & 2) && (info.attributes & FILE_ATTRIBUTE_READONLY) && !(info.attributes & FILE_ATTRIBUTE_DIRECTORY))
    return qcompat::FailWith(EACCES);
  return 0;
}
