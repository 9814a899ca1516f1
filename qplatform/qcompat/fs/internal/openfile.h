// Opening a file the way CreateFileW does: disposition, access, read-only attribute, sharing. The
// one implementation behind CreateFileW, the run-time's _wsopen and CopyFileW. Not exported.
#pragma once

#include <sys/types.h>

#include <string>

#include "qcompat/base/types.h"
#include "qcompat/fs/internal/uniquefd.h"

namespace qcompat {

struct OpenRequest {
  std::string path;  // POSIX path (MapPath)
  DWORD dwDesiredAccess = 0;
  DWORD dwShareMode = 0;
  DWORD dwCreationDisposition = 0;
  DWORD dwFlagsAndAttributes = 0;
  bool appendAlways = false;  // every write goes to the end (the run-time's _O_APPEND)
};

struct OpenedFile {
  UniqueFd fd;
  bool existed = false;  // the file was there before (ERROR_ALREADY_EXISTS for the *_ALWAYS dispositions)
  bool canRead = false;
  bool canWrite = false;
  bool canWriteData = false;  // FILE_WRITE_DATA itself, not only FILE_APPEND_DATA
  bool isRegular = false;
  bool isDirectory = false;
  bool deleteOnClose = false;  // FILE_FLAG_DELETE_ON_CLOSE: remove the file with the handle
  dev_t device = 0;            // the file's identity, so that a name reused meanwhile is left alone
  ino_t inode = 0;
};

// ERROR_SUCCESS and the file, or the platform's error. Nothing is truncated before the sharing
// check has passed, so a refused open leaves the file as it was. A symbolic link that another
// account owns is not followed (ERROR_ACCESS_DENIED), nor is one created through.
DWORD OpenFile(const OpenRequest& request, OpenedFile& out);

}  // namespace qcompat
