// CreateFileW and the file object its handles stand for.
#include <sys/stat.h>
#include <unistd.h>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/fs/internal/fileobject.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"

namespace qcompat {

FileObject::FileObject(OpenedFile opened, std::string path) : file_(std::move(opened)), path_(std::move(path)) {}

FileObject::~FileObject() {
  if (!file_.deleteOnClose) return;
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == file_.device && st.st_ino == file_.inode)
    ::unlink(path_.c_str());
}

std::shared_ptr<FileObject> LookupFile(HANDLE hFile) {
  auto file = std::dynamic_pointer_cast<FileObject>(LookupHandle(hFile));
  if (!file) SetInvalidHandleError();
  return file;
}

}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                      DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                      HANDLE hTemplateFile) {
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  qcompat::OpenRequest request;
  DWORD error = qcompat::MapPath(lpFileName, request.path);
  if (error == ERROR_SUCCESS) {
    request.dwDesiredAccess = dwDesiredAccess;
    request.dwShareMode = dwShareMode;
    request.dwCreationDisposition = dwCreationDisposition;
    request.dwFlagsAndAttributes = dwFlagsAndAttributes;
    qcompat::OpenedFile opened;
    error = qcompat::OpenFile(request, opened);
    if (error == ERROR_SUCCESS) {
      const bool foundExisting =
          opened.existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
      HANDLE handle = qcompat::InsertHandle(
          std::make_shared<qcompat::FileObject>(std::move(opened), std::move(request.path)));
      if (!handle) return INVALID_HANDLE_VALUE;  // the table set the error
      SetLastError(foundExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return handle;
    }
  }
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}
