// Path names in the platform's form: the temporary directory, short, long and full names, and the
// current directory.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/fs/internal/fileinfo.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/kernel/internal/environment.h"

namespace qcompat {
namespace {

DWORD CurrentDirectory(std::string& out) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      out = buffer.data();
      return ERROR_SUCCESS;
    }
    if (errno != ERANGE) return Win32ErrorFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

void AppendNames(std::u16string& out, const std::vector<std::u16string_view>& names) {
  for (auto name : names) {
    if (out.empty() || out.back() != u'\\') out += u'\\';
    out += name;
  }
}

// GetFullPathNameW's answer, by name alone.
DWORD FullPath(std::u16string_view p, std::u16string& out) {
  out.clear();
  if (p.empty()) return ERROR_INVALID_NAME;
  const bool trailingSeparator = IsPathSeparator(p.back());
  if (p.size() >= 2 && IsPathSeparator(p[0]) && IsPathSeparator(p[1])) {
    if (p.size() >= 4 && (p[2] == u'?' || p[2] == u'.') && IsPathSeparator(p[3])) {
      out.assign(p);  // the long and device forms are taken as they stand
      return ERROR_SUCCESS;
    }
    // \\server\share stays the root of a network path.
    out = u"\\";
    std::size_t fixed = 0;
    std::u16string_view rest = p.substr(2);
    for (; fixed < 2 && !rest.empty(); ++fixed) {
      std::size_t end = 0;
      while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
      out += u'\\';
      out += rest.substr(0, end);
      rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    AppendNames(out, ResolveNames(rest, true));
  } else if (p.size() >= 2 && p[1] == u':' &&
             ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
    out.assign(p.substr(0, 2));
    out += u'\\';
    AppendNames(out, ResolveNames(p.substr(2), true));
  } else if (IsPathSeparator(p[0])) {
    out = u"\\";
    AppendNames(out, ResolveNames(p, true));
  } else {
    std::string cwd;
    const DWORD error = CurrentDirectory(cwd);
    if (error != ERROR_SUCCESS) return error;
    const std::u16string combined = PlatformFormOf(cwd) + u"\\" + std::u16string(p);
    out = u"\\";
    AppendNames(out, ResolveNames(combined, true));
  }
  if (trailingSeparator && out.back() != u'\\') out += u'\\';
  return ERROR_SUCCESS;
}

// Short and long names are the name itself here, once the file is found.
DWORD ExistingPath(LPCWSTR lpPath, std::u16string& out) {
  std::string path;
  DWORD error = MapPath(lpPath, path);
  FileInfo info;
  if (error == ERROR_SUCCESS) error = QueryFileInfo(path, info);
  if (error == ERROR_SUCCESS) out = lpPath;
  return error;
}

DWORD Answer(DWORD error, const std::u16string& text, LPWSTR lpBuffer, DWORD nBufferLength) {
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  return CopyPathOut(text, lpBuffer, nBufferLength);
}

}  // namespace
}  // namespace qcompat

QCOMPAT_API DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::string directory;
  std::u16string text;
  DWORD error = qcompat::TemporaryDirectory(directory);
  if (error == ERROR_SUCCESS) error = qcompat::FullPath(qcompat::FromUtf8(directory), text);
  if (error == ERROR_SUCCESS && text.back() != u'\\') text += u'\\';
  return qcompat::Answer(error, text, lpBuffer, nBufferLength);
}

QCOMPAT_API DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  std::u16string text;
  const DWORD error = qcompat::ExistingPath(lpszLongPath, text);
  return qcompat::Answer(error, text, lpszShortPath, cchBuffer);
}

QCOMPAT_API DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  std::u16string text;
  const DWORD error = qcompat::ExistingPath(lpszShortPath, text);
  return qcompat::Answer(error, text, lpszLongPath, cchBuffer);
}

QCOMPAT_API DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                          LPWSTR* lpFilePart) {
  if (lpFilePart) *lpFilePart = nullptr;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  const DWORD error = qcompat::FullPath(lpFileName, text);
  const DWORD result = qcompat::Answer(error, text, lpBuffer, nBufferLength);
  if (error == ERROR_SUCCESS && result == text.size() && lpFilePart && text.back() != u'\\')
    *lpFilePart = lpBuffer + text.rfind(u'\\') + 1;
  return result;
}

QCOMPAT_API DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::string cwd;
  const DWORD error = qcompat::CurrentDirectory(cwd);
  return qcompat::Answer(error, qcompat::PlatformFormOf(cwd), lpBuffer, nBufferLength);
}

QCOMPAT_API BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  DWORD error = qcompat::MapPath(lpPathName, path);
  if (error == ERROR_SUCCESS && ::chdir(path.c_str()) != 0)
    error = errno == ENOTDIR ? ERROR_DIRECTORY : qcompat::ErrorForPath(errno, path);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
