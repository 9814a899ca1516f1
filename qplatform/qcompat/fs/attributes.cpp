// File attributes by name.
#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/fs/internal/fileinfo.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"

QCOMPAT_API DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  std::string path;
  qcompat::FileInfo info;
  DWORD error = qcompat::MapPath(lpFileName, path);
  if (error == ERROR_SUCCESS) error = qcompat::QueryFileInfo(path, info);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

QCOMPAT_API BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                             LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path;
  qcompat::FileInfo info;
  DWORD error = qcompat::MapPath(lpFileName, path);
  if (error == ERROR_SUCCESS) error = qcompat::QueryFileInfo(path, info);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.lastAccess;
  data->ftLastWriteTime = info.lastWrite;
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
  return TRUE;
}

// Only the read-only attribute has a meaning here; the others (hidden, system, archive, ...) are
// accepted and not kept.
QCOMPAT_API BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  std::string path;
  DWORD error = qcompat::MapPath(lpFileName, path);
  if (error == ERROR_SUCCESS) error = qcompat::SetReadOnly(path, (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
