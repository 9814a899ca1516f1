// The object behind a file HANDLE: one descriptor (its own open file description, so its own file
// pointer and its own sharing claims) and the rights the handle was opened with. Any thread may use
// a handle; the position lock makes each seek-and-transfer step whole. Not exported.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "qcompat/fs/internal/openfile.h"
#include "qcompat/kernel/internal/handletable.h"

namespace qcompat {

class FileObject final : public HandleObject {
 public:
  FileObject(OpenedFile opened, std::string path);
  ~FileObject() override;
  HandleKind Kind() const override { return HandleKind::File; }

  int fd() const { return file_.fd.get(); }
  bool CanRead() const { return file_.canRead; }
  bool CanWrite() const { return file_.canWrite; }
  bool CanWriteData() const { return file_.canWriteData; }
  bool IsRegular() const { return file_.isRegular; }
  bool IsDirectory() const { return file_.isDirectory; }
  std::mutex& PositionLock() { return positionLock_; }

 private:
  // Constant after construction.
  OpenedFile file_;
  std::string path_;  // for FILE_FLAG_DELETE_ON_CLOSE

  std::mutex positionLock_;
};

// The file object behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> LookupFile(HANDLE hFile);

}  // namespace qcompat
