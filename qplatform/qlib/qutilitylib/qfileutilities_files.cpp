// CQFileUtilities: the operations that query and change the file system (text files are in
// qfileutilities_text.cpp).
#include <vector>

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qfileutilities")

namespace {

// ExpandEnvironmentStringsW's buffer for the temporary path, in characters.
constexpr DWORD kExpandBuffer = 32768;

bool IsSeparator(WCHAR ch) { return ch == _T('\\') || ch == _T('/'); }

// The first entry a directory search finds for the pattern, if any.
bool FindEntry(const CQWString& strPattern, WIN32_FIND_DATAW* pData) {
  WIN32_FIND_DATAW data = {};
  const CQFindHandle hFind(::FindFirstFileW(strPattern.c_str(), &data));
  if (!hFind) return false;
  if (pData) *pData = data;
  return true;
}

// The non-empty components between separators.
std::vector<CQWString> SplitComponents(const CQWString& strPath) {
  std::vector<CQWString> components;
  size_t start = 0;
  while (start <= strPath.size()) {
    size_t end = strPath.find_first_of(_T("\\/"), start);
    if (end == CQWString::npos) end = strPath.size();
    if (end > start) components.push_back(strPath.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

bool CQFileUtilities::FileExists(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::FileExists"), QSOURCEFILE, __LINE__, [&] {
    if (FindEntry(GetUnicodePath(strPath), nullptr)) return true;
    return FindEntry(GetUnicodePath(GetShortFilePath(strPath)), nullptr);
  });
}

bool CQFileUtilities::IsDirectory(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::IsDirectory"), QSOURCEFILE, __LINE__, [&] {
    if (strPath.size() == 3 && strPath[1] == _T(':') && IsSeparator(strPath[2])) return true;
    CQWString strSearch = strPath;
    if (!strSearch.empty() && IsSeparator(strSearch.back())) strSearch.pop_back();
    WIN32_FIND_DATAW data = {};
    if (!FindEntry(GetUnicodePath(strSearch), &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  });
}

ULONGLONG CQFileUtilities::GetFileSize(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetFileSize"), QSOURCEFILE, __LINE__, [&]() -> ULONGLONG {
    const CQHandle hFile(::CreateFileW(GetUnicodePath(strPath).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile) return 0;
    DWORD dwHigh = 0;
    ::SetLastError(NO_ERROR);
    const DWORD dwLow = ::GetFileSize(hFile.Get(), &dwHigh);
    // A low part of all ones is a size like any other unless the system says it failed.
    if (dwLow == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return 0;
    return (static_cast<ULONGLONG>(dwHigh) << 32) | dwLow;
  });
}

CQWString CQFileUtilities::GetTempDirectory() {
  static const WCHAR kMethod[] = _T("CQFileUtilities::GetTempDirectory");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    const DWORD cchNeeded = ::GetTempPathW(0, nullptr);
    CQBufMalloc buffer(2 * static_cast<LONGLONG>(cchNeeded) + 2);
    LPWSTR pszTemp = reinterpret_cast<LPWSTR>(buffer.GetBuffer());
    const DWORD cch = ::GetTempPathW(cchNeeded + 1, pszTemp);
    if (cch == 0) throw QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
    // The path grew between the two calls: the buffer holds no text.
    if (cch > cchNeeded) {
      throw QSystemErrorException(ERROR_INSUFFICIENT_BUFFER, QSOURCEFILE, __LINE__, kMethod);
    }

    std::vector<WCHAR> expanded(kExpandBuffer, 0);
    ::ExpandEnvironmentStringsW(pszTemp, expanded.data(), kExpandBuffer);
    expanded.back() = 0;  // a truncated answer still ends inside the buffer
    CQWString strTemp(expanded.data());
    EnsurePathSeparatorAtEnd(strTemp, _T("\\"));
    return GetLongFilePath(strTemp);
  });
}

void CQFileUtilities::BuildDirectory(const CQWString& strPath) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::BuildDirectory");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (FileExists(strPath)) {
      if (IsDirectory(strPath)) return;
      CQException e(QERR_CREATE_DIRECTORY_TEXT, QERR_CREATE_DIRECTORY, QSOURCEFILE, __LINE__,
                    kMethod);
      e.AddValue(_T("Directory"), strPath.c_str());
      throw e;
    }
    if (strPath.empty()) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                        __LINE__, kMethod);
    }
    CQWString strWork = strPath;
    RemoveUnicodePath(strWork);

    try {
      QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
        // Both separators cut the path, as everywhere in the path names.
        const std::vector<CQWString> components = SplitComponents(strWork);
        CQWString strCreate;
        size_t first = 0;
        // Every start but a relative path's joins its first directory with a backslash.
        bool bJoinFirst = true;
        if (!components.empty() && components[0].find(_T(':')) != CQWString::npos) {
          strCreate = components[0];  // the drive
          first = 1;
        } else if (strWork.size() >= 2 && strWork[0] == _T('\\') && strWork[1] == _T('\\')) {
          strCreate = _T("\\\\") + (components.empty() ? CQWString() : components[0]);
          first = 1;  // the walk starts with the share
        } else if (!strWork.empty() && !IsSeparator(strWork[0])) {
          // A relative path is built where it will be opened, below the working directory; only
          // a path that starts with a separator is built below the root.
          bJoinFirst = false;
        }
        for (size_t i = first; i < components.size(); ++i) {
          if (bJoinFirst || !strCreate.empty()) strCreate += _T('\\');
          strCreate += components[i];
          if (!::CreateDirectoryW(GetUnicodePath(strCreate).c_str(), nullptr)) {
            const DWORD dwError = ::GetLastError();
            if (dwError != ERROR_ALREADY_EXISTS) {
              throw QSystemErrorException(dwError, QSOURCEFILE, __LINE__, kMethod);
            }
          }
        }
      });
    } catch (CQException& e) {
      e.AddEntry(QERR_CREATE_DIRECTORY_TEXT, QERR_CREATE_DIRECTORY, QSOURCEFILE, __LINE__,
                 kMethod);
      e.AddValue(_T("Directory"), strWork.c_str());
      throw;
    }
  });
}

void CQFileUtilities::MoveFileW(const CQWString& strSrcPath, const CQWString& strDstPath) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::MoveFileW");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (FileExists(strDstPath)) DeleteFileW(strDstPath);
    if (!::MoveFileW(GetUnicodePath(strSrcPath).c_str(), GetUnicodePath(strDstPath).c_str())) {
      CQException e = QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
      e.AddEntry(QERR_MOVE_FILE_TEXT, QERR_MOVE_FILE, QSOURCEFILE, __LINE__, kMethod);
      e.AddValue(_T("SrcFile"), strSrcPath.c_str());
      e.AddValue(_T("DstFile"), strDstPath.c_str());
      throw e;
    }
  });
}

void CQFileUtilities::DeleteFileW(const CQWString& strPath) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::DeleteFileW");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    SetFileReadonly(strPath, false);
    if (!::DeleteFileW(GetUnicodePath(strPath).c_str())) {
      CQException e = QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
      e.AddEntry(QERR_DELETE_FILE_TEXT, QERR_DELETE_FILE, QSOURCEFILE, __LINE__, kMethod);
      e.AddValue(_T("File"), strPath.c_str());
      throw e;
    }
  });
}

void CQFileUtilities::SetFileReadonly(const CQWString& strPath, bool bReadonly) {
  // Read-only keeps reading allowed; writable is what the system asks for.
  const int nMode = bReadonly ? _S_IREAD : _S_IWRITE;
  if (_wchmod(GetUnicodePath(strPath).c_str(), nMode) != 0) {
    throw QRuntimeErrorException(errno, QSOURCEFILE, __LINE__,
                                 _T("CQFileUtilities::SetFileReadonly"));
  }
}
