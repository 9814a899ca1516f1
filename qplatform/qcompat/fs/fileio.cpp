// Reading, writing, positioning, sizing and flushing through file handles.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/fs/internal/fileobject.h"
#include "qcompat/fs/fs.h"

namespace {

using qcompat::FileObject;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailFromErrno() {
  qcompat::SetLastErrorFromErrno();
  return FALSE;
}

off_t OverlappedOffset(const OVERLAPPED* o) {
  return static_cast<off_t>((static_cast<std::uint64_t>(o->OffsetHigh) << 32) | o->Offset);
}

// An offset of all ones in both words asks a write to go to the end of the file.
bool OverlappedMeansEnd(const OVERLAPPED* o) { return o->Offset == 0xFFFFFFFFu && o->OffsetHigh == 0xFFFFFFFFu; }

// Moves the file pointer; ERROR_SUCCESS and the new position, or the platform's error. The caller
// holds the position lock.
DWORD Seek(FileObject& file, LONGLONG distance, DWORD method, LONGLONG& position) {
  LONGLONG origin;
  switch (method) {
    case FILE_BEGIN: origin = 0; break;
    case FILE_CURRENT: {
      const off_t current = ::lseek(file.fd(), 0, SEEK_CUR);
      if (current < 0) return qcompat::Win32ErrorFromErrno(errno);
      origin = current;
      break;
    }
    case FILE_END: {
      if (file.IsDirectory()) {
        origin = 0;
        break;
      }
      // A move to the end itself (an append's) is one seek, which cannot fail once it is made;
      // any other is checked before the pointer moves.
      if (distance == 0) {
        const off_t end = ::lseek(file.fd(), 0, SEEK_END);
        if (end < 0) return qcompat::Win32ErrorFromErrno(errno);
        position = end;
        return ERROR_SUCCESS;
      }
      struct stat st;
      if (::fstat(file.fd(), &st) != 0) return qcompat::Win32ErrorFromErrno(errno);
      origin = st.st_size;
      break;
    }
    default: return ERROR_INVALID_PARAMETER;
  }
  if (__builtin_add_overflow(origin, distance, &position)) return ERROR_INVALID_PARAMETER;
  if (position < 0) return ERROR_NEGATIVE_SEEK;
  if (::lseek(file.fd(), static_cast<off_t>(position), SEEK_SET) < 0) return qcompat::Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD QuerySize(FileObject& file, ULONGLONG& size) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return qcompat::Win32ErrorFromErrno(errno);
  size = file.IsDirectory() ? 0 : static_cast<ULONGLONG>(st.st_size);
  return ERROR_SUCCESS;
}

}  // namespace

QCOMPAT_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                 LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_USER_BUFFER);
  auto* bytes = static_cast<char*>(lpBuffer);
  std::lock_guard<std::mutex> hold(file->PositionLock());
  if (lpOverlapped && ::lseek(file->fd(), OverlappedOffset(lpOverlapped), SEEK_SET) < 0) return FailFromErrno();
  // A regular file gives all it has; other files (pipes, terminals) what one read brings.
  DWORD total = 0;
  while (total < nNumberOfBytesToRead) {
    const ssize_t n = ::read(file->fd(), bytes + total, nNumberOfBytesToRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
      return FailFromErrno();
    }
    total += static_cast<DWORD>(n);
    if (n == 0 || !file->IsRegular()) break;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
  if (lpOverlapped) lpOverlapped->InternalHigh = total;
  // A read at an offset given with OVERLAPPED that finds nothing there is told by its error.
  if (lpOverlapped && total == 0 && nNumberOfBytesToRead > 0 && file->IsRegular()) return Fail(ERROR_HANDLE_EOF);
  return TRUE;
}

QCOMPAT_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                  LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_USER_BUFFER);
  const auto* bytes = static_cast<const char*>(lpBuffer);
  std::lock_guard<std::mutex> hold(file->PositionLock());
  // An append-only descriptor (O_APPEND) writes at the end whatever the offset says.
  if (lpOverlapped) {
    const off_t moved = OverlappedMeansEnd(lpOverlapped)
                            ? ::lseek(file->fd(), 0, SEEK_END)
                            : ::lseek(file->fd(), OverlappedOffset(lpOverlapped), SEEK_SET);
    if (moved < 0) return FailFromErrno();
  }
  DWORD total = 0;
  while (total < nNumberOfBytesToWrite) {
    const ssize_t n = ::write(file->fd(), bytes + total, nNumberOfBytesToWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
      return FailFromErrno();
    }
    total += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
  if (lpOverlapped) lpOverlapped->InternalHigh = total;
  return TRUE;
}

QCOMPAT_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                        DWORD dwMoveMethod) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  LONGLONG distance = lDistanceToMove;
  if (lpDistanceToMoveHigh)
    distance = static_cast<LONGLONG>((static_cast<std::uint64_t>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                     static_cast<DWORD>(lDistanceToMove));
  std::lock_guard<std::mutex> hold(file->PositionLock());
  LONGLONG position = 0;
  if (!lpDistanceToMoveHigh) {
    // Without the high word the answer must fit in 32 bits and differ from the failure value, so
    // such a move is refused before it happens.
    const off_t before = ::lseek(file->fd(), 0, SEEK_CUR);
    DWORD error = Seek(*file, distance, dwMoveMethod, position);
    if (error == ERROR_SUCCESS && position >= static_cast<LONGLONG>(INVALID_SET_FILE_POINTER)) {
      ::lseek(file->fd(), before, SEEK_SET);
      error = ERROR_INVALID_PARAMETER;
    }
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return INVALID_SET_FILE_POINTER;
    }
  } else {
    const DWORD error = Seek(*file, distance, dwMoveMethod, position);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return INVALID_SET_FILE_POINTER;
    }
    *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  }
  // A position whose low word is all ones is told from a failure by the last error.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFu);
}

QCOMPAT_API BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                         PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  std::lock_guard<std::mutex> hold(file->PositionLock());
  LONGLONG position = 0;
  const DWORD error = Seek(*file, liDistanceToMove.QuadPart, dwMoveMethod, position);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

QCOMPAT_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return INVALID_FILE_SIZE;
  ULONGLONG size = 0;
  const DWORD error = QuerySize(*file, size);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);  // a low word of all ones is told from a failure by the last error
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

QCOMPAT_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  if (!lpFileSize) return Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG size = 0;
  const DWORD error = QuerySize(*file, size);
  if (error != ERROR_SUCCESS) return Fail(error);
  lpFileSize->QuadPart = static_cast<LONGLONG>(size);
  return TRUE;
}

QCOMPAT_API BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  while (::fsync(file->fd()) != 0) {
    if (errno != EINTR) return FailFromErrno();
  }
  return TRUE;
}

QCOMPAT_API BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = qcompat::LookupFile(hFile);
  if (!file) return FALSE;
  // Cutting the file needs the right to change its data; appending alone does not give it.
  if (!file->CanWriteData()) return Fail(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> hold(file->PositionLock());
  const off_t position = ::lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd(), position) != 0) return FailFromErrno();
  return TRUE;
}
