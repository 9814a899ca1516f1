#include "qcompat/fs/internal/openfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/trustedfolder.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/fs/internal/sharing.h"

namespace qcompat {
namespace {

DWORD ExpandGenericRights(DWORD access) {
  if (access & GENERIC_READ) access |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) access |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) access |= FILE_GENERIC_EXECUTE;
  if (access & GENERIC_ALL) access |= FILE_ALL_ACCESS;
  return access;
}

// Opens an existing file. A symbolic link as its last name is followed only when it belongs to
// this account or root: a link that another account planted, in a folder it may write (a shared
// one above all), would otherwise send what this process writes, with this account's rights, into
// a file of the planter's choosing. The kernel's protected_symlinks guards only sticky folders,
// and only where it is enabled; links of this account and root keep working as callers expect.
// The link is looked at before it is followed and must still be the same link after: one swapped
// in between is refused. Nothing is created or truncated through it before that check.
int OpenExisting(const char* path, int flags) {
  int fd = ::open(path, flags | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    // With O_PATH a link is opened itself instead of failing.
    if (!(flags & O_PATH) || (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode))) return fd;
    ::close(fd);
  } else if (errno != ELOOP) {
    return -1;
  }
  struct stat link;
  if (::lstat(path, &link) != 0) return -1;
  if (!S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // too many links further up the path
    return -1;
  }
  if (!IsTrustedOwner(link.st_uid)) {
    errno = EACCES;
    return -1;
  }
  fd = ::open(path, flags);
  if (fd < 0) return -1;
  struct stat after;
  if (::lstat(path, &after) != 0 || after.st_dev != link.st_dev || after.st_ino != link.st_ino) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

DWORD OpenFile(const OpenRequest& request, OpenedFile& out) {
  out = OpenedFile{};
  const DWORD disposition = request.dwCreationDisposition;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  if (request.dwShareMode & ~DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE})
    return ERROR_INVALID_PARAMETER;

  const DWORD access = ExpandGenericRights(request.dwDesiredAccess);
  const DWORD flags = request.dwFlagsAndAttributes;
  const bool read = access & (FILE_READ_DATA | FILE_EXECUTE);
  const bool write = access & (FILE_WRITE_DATA | FILE_APPEND_DATA);
  const bool appendOnly = write && (request.appendAlways || !(access & FILE_WRITE_DATA));
  const bool deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  const bool del = (access & DELETE) || deleteOnClose;
  if (disposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA)) return ERROR_INVALID_PARAMETER;
  const bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;

  // The descriptor's own mode only has to allow what the handle may do (the handle's rights are
  // checked by the calls themselves). A handle without data access needs no readable descriptor,
  // unless it must take part in sharing (delete access).
  int mode;
  if (write || truncates)
    mode = read ? O_RDWR : O_WRONLY;
  else if (read || del)
    mode = O_RDONLY;
  else
    mode = O_PATH;
  int extra = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no blocking on a FIFO; cleared below
  if (appendOnly) extra |= O_APPEND;
  if (flags & FILE_FLAG_WRITE_THROUGH) extra |= O_DSYNC;
  const mode_t permissions = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const char* path = request.path.c_str();

  int fd = -1;
  bool created = false;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // OPEN_ALWAYS mostly meets the file there (a log appended to, say): it is looked for first,
    // and created only when missing, rather than tried as new and then opened.
    const bool tryNew = creates && !(disposition == OPEN_ALWAYS && attempt == 0);
    if (tryNew) {
      fd = ::open(path, (mode == O_PATH ? O_RDONLY : mode) | extra | O_CREAT | O_EXCL, permissions);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) return ErrorForPath(errno, request.path);
      if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    }
    fd = OpenExisting(path, mode == O_PATH ? O_PATH | O_CLOEXEC : mode | extra);
    if (fd < 0 && mode == O_RDONLY && !read && (errno == EACCES || errno == EPERM)) {
      mode = O_PATH;  // delete access alone on a file this process may not read: unchecked
      fd = OpenExisting(path, O_PATH | O_CLOEXEC);
    }
    if (fd >= 0) break;
    if (errno == ENOENT && creates) continue;  // removed between the two opens: create it after all
    return ErrorForPath(errno, request.path);
  }
  if (fd < 0) return ErrorForPath(ENOENT, request.path);
  out.fd.reset(fd);

  struct stat st;
  if (::fstat(fd, &st) != 0) return Win32ErrorFromErrno(errno);
  out.isDirectory = S_ISDIR(st.st_mode);
  out.isRegular = S_ISREG(st.st_mode);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  if (out.isDirectory && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) return ERROR_ACCESS_DENIED;
  // The read-only attribute is the owner's missing write permission; it holds for every account
  // here, as the attribute does on the platform (root would otherwise write anyway).
  const bool readOnly = out.isRegular && !(st.st_mode & S_IWUSR);
  if (!created && readOnly && (write || truncates || deleteOnClose)) return ERROR_ACCESS_DENIED;
  // The flags the descriptor was opened with, less O_NONBLOCK (F_SETFL keeps what it cannot change).
  if (mode != O_PATH) ::fcntl(fd, F_SETFL, (mode | extra) & ~O_NONBLOCK);

  if (out.isRegular && mode != O_PATH) {
    unsigned claims = 0;
    if (read) claims |= kShareAccessRead;
    if (write) claims |= kShareAccessWrite;
    if (del) claims |= kShareAccessDelete;
    const DWORD error = ClaimShareAccess(fd, mode, claims, request.dwShareMode);
    if (error != ERROR_SUCCESS) return error;
  }
  if (truncates && !created && out.isRegular && ::ftruncate(fd, 0) != 0) return Win32ErrorFromErrno(errno);

  out.existed = !created;
  out.canRead = read;
  out.canWrite = write;
  out.canWriteData = (access & FILE_WRITE_DATA) != 0;
  out.deleteOnClose = deleteOnClose;
  return ERROR_SUCCESS;
}

}  // namespace qcompat
