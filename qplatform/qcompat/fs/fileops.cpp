// Creating and removing directories; deleting, moving and copying files.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/fs/internal/fileinfo.h"
#include "qcompat/fs/internal/fileops.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/openfile.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/fs/internal/sharing.h"

namespace qcompat {
namespace {

BOOL Result(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

DWORD CopyData(const std::string& source, const std::string& target, bool failIfExists) {
  OpenRequest in;
  in.path = source;
  in.dwDesiredAccess = GENERIC_READ;
  in.dwShareMode = FILE_SHARE_READ;
  in.dwCreationDisposition = OPEN_EXISTING;
  OpenedFile from;
  DWORD error = OpenFile(in, from);
  if (error != ERROR_SUCCESS) return error;
  struct stat st;
  if (::fstat(from.fd.get(), &st) != 0) return Win32ErrorFromErrno(errno);

  OpenRequest out;
  out.path = target;
  out.dwDesiredAccess = GENERIC_WRITE;
  out.dwCreationDisposition = failIfExists ? CREATE_NEW : CREATE_ALWAYS;
  OpenedFile to;
  error = OpenFile(out, to);
  if (error != ERROR_SUCCESS) return error;

  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from.fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = Win32ErrorFromErrno(errno);
      break;
    }
    for (ssize_t done = 0; done < n && error == ERROR_SUCCESS;) {
      const ssize_t w = ::write(to.fd.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        error = Win32ErrorFromErrno(errno);
      else
        done += w;
    }
    if (error != ERROR_SUCCESS) break;
  }
  if (error != ERROR_SUCCESS) {
    ::unlink(target.c_str());  // no half copy stays behind
    return error;
  }
  // The copy keeps the permissions (and so the read-only attribute) and the last write time.
  ::fchmod(to.fd.get(), st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(to.fd.get(), times);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD DeletePath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return ErrorForPath(errno, path);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  DeleteAccess access;
  if (S_ISREG(st.st_mode)) {
    if (IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
    const DWORD error = access.Acquire(path);
    if (error != ERROR_SUCCESS) return error;
  }
  if (::unlink(path.c_str()) != 0) return ErrorForPath(errno, path);
  return ERROR_SUCCESS;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Before(const struct stat& a, const struct stat& b) {
  return a.st_dev != b.st_dev ? a.st_dev < b.st_dev : a.st_ino < b.st_ino;
}

// The rename itself, with the right to delete both files held (in one order, so that two movers
// never wait for each other). EXDEV is passed back for the caller to copy.
DWORD RenameHeld(const std::string& source, const struct stat& sst, const std::string& target,
                 const struct stat* tst, bool replace, int& renameErrno) {
  renameErrno = 0;
  DeleteAccess first, second;
  const struct stat* order[2] = {&sst, nullptr};
  const std::string* names[2] = {&source, nullptr};
  if (tst && S_ISREG(tst->st_mode) && !SameFile(sst, *tst)) {
    order[1] = tst;
    names[1] = &target;
    if (Before(*tst, sst)) {
      std::swap(order[0], order[1]);
      std::swap(names[0], names[1]);
    }
  }
  DeleteAccess* holders[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    if (!order[i] || !S_ISREG(order[i]->st_mode)) continue;
    const DWORD error = holders[i]->Acquire(*names[i]);
    if (error != ERROR_SUCCESS) return error;
  }
  int rc;
  if (replace) {
    rc = ::rename(source.c_str(), target.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // The file system cannot refuse atomically; an existing target was seen before, so what
      // remains is the short window of a target made meanwhile.
      struct stat now;
      if (::lstat(target.c_str(), &now) == 0) return ERROR_ALREADY_EXISTS;
      rc = ::rename(source.c_str(), target.c_str());
    }
  }
  if (rc == 0) return ERROR_SUCCESS;
  renameErrno = errno;
  switch (renameErrno) {
    case EEXIST: return replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_PATH_NOT_FOUND;  // the source was there: the target's directory is not
    default: return Win32ErrorFromErrno(renameErrno);
  }
}

}  // namespace

DWORD MovePath(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & ~DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_DELAY_UNTIL_REBOOT |
                       MOVEFILE_WRITE_THROUGH})
    return ERROR_INVALID_PARAMETER;
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return ERROR_NOT_SUPPORTED;
  std::string source, target;
  DWORD error = MapPath(lpExistingFileName, source);
  if (error == ERROR_SUCCESS) error = MapPath(lpNewFileName, target);
  if (error != ERROR_SUCCESS) return error;
  const bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;

  struct stat sst, tst;
  if (::lstat(source.c_str(), &sst) != 0) return ErrorForPath(errno, source);
  const bool targetExists = ::lstat(target.c_str(), &tst) == 0;
  if (targetExists) {
    if (!replace) return ERROR_ALREADY_EXISTS;
    if (S_ISDIR(tst.st_mode) || S_ISDIR(sst.st_mode)) return ERROR_ACCESS_DENIED;
    if (S_ISREG(tst.st_mode) && IsReadOnlyMode(tst.st_mode)) return ERROR_ACCESS_DENIED;
  }
  int renameErrno = 0;
  error = RenameHeld(source, sst, target, targetExists ? &tst : nullptr, replace, renameErrno);
  if (renameErrno != EXDEV) return error;
  if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(sst.st_mode)) return ERROR_NOT_SAME_DEVICE;
  error = CopyData(source, target, !replace);
  return error == ERROR_SUCCESS ? DeletePath(source) : error;
}

}  // namespace qcompat

QCOMPAT_API BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  (void)lpSecurityAttributes;
  std::string path;
  DWORD error = qcompat::MapPath(lpPathName, path);
  if (error == ERROR_SUCCESS && ::mkdir(path.c_str(), 0777) != 0)
    error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : qcompat::Win32ErrorFromErrno(errno);
  return qcompat::Result(error);
}

QCOMPAT_API BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  DWORD error = qcompat::MapPath(lpPathName, path);
  if (error == ERROR_SUCCESS) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
      error = qcompat::ErrorForPath(errno, path);
    else if (!S_ISDIR(st.st_mode))
      error = ERROR_DIRECTORY;
    else if (::rmdir(path.c_str()) != 0)
      error = (errno == ENOTEMPTY || errno == EEXIST) ? ERROR_DIR_NOT_EMPTY : qcompat::ErrorForPath(errno, path);
  }
  return qcompat::Result(error);
}

QCOMPAT_API BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  std::string path;
  DWORD error = qcompat::MapPath(lpFileName, path);
  if (error == ERROR_SUCCESS) error = qcompat::DeletePath(path);
  return qcompat::Result(error);
}

// A file moved to another file system is copied there and removed here, as the platform's MoveFileW
// does; only MoveFileExW leaves that to MOVEFILE_COPY_ALLOWED.
QCOMPAT_API BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return qcompat::Result(qcompat::MovePath(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED));
}

QCOMPAT_API BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  return qcompat::Result(qcompat::MovePath(lpExistingFileName, lpNewFileName, dwFlags));
}

QCOMPAT_API BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  std::string source, target;
  DWORD error = qcompat::MapPath(lpExistingFileName, source);
  if (error == ERROR_SUCCESS) error = qcompat::MapPath(lpNewFileName, target);
  if (error == ERROR_SUCCESS) error = qcompat::CopyData(source, target, bFailIfExists != FALSE);
  return qcompat::Result(error);
}
