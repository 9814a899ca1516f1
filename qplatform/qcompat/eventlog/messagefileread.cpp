#include "qcompat/eventlog/internal/messagefileread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qcompat/base/errorcodes.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/fs/internal/uniquefd.h"

namespace qcompat::eventlog {

// The name comes from the registry, so it may name anything: the file is opened without blocking
// (a FIFO would otherwise wait for a writer) and read only when it is a regular file. The
// platform's sharing modes are not consulted: a reader that sees a file mid-write finds it
// malformed, and says so.
DWORD ReadMessageFileBytes(const std::u16string& path, std::vector<BYTE>& bytes) {
  bytes.clear();
  std::string posix;
  if (const DWORD err = MapPath(path.c_str(), posix); err != ERROR_SUCCESS) return err;
  const UniqueFd fd(::open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return ErrorForPath(errno, posix);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return ErrorForPath(errno, posix);
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxMessageFileSize) return ERROR_FILE_TOO_LARGE;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorForPath(errno, posix);
    if (n == 0) break;  // shrank while being read
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return ERROR_SUCCESS;
}

}  // namespace qcompat::eventlog
