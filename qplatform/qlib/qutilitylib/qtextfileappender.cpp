#include "qlib/qutilitylib/qtextfileappender.h"

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qfileutilities")

namespace {

// WriteTextFile's method and file: the appender is its two halves.
const WCHAR kMethod[] = _T("CQFileUtilities::WriteTextFile");

// Runs a step with WriteTextFile's guard, its failures naming the file and the text.
template <class Body>
auto AsWriteTextFile(const CQWString& strPath, const CQWString& strText, Body&& body) {
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    try {
      return QGuard(kMethod, QSOURCEFILE, __LINE__, body);
    } catch (CQException& e) {
      e.AddValue(_T("Filename"), strPath.c_str());
      e.AddValue(_T("Content"), strText.c_str());
      throw;
    }
  });
}

HANDLE OpenForAppending(const CQWString& strPath) {
  // Sharing read only: no other handle may write the file while it is open here.
  return ::CreateFileW(CQFileUtilities::GetUnicodePath(strPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ULONGLONG CQTextFileAppender::Open() {
  return AsWriteTextFile(m_strPath, m_strText, [&]() -> ULONGLONG {
    Close();
    const CQWString strDirectory = CQFileUtilities::GetPathFromFilename(m_strPath);
    // A path without a directory is refused here, as it always was, before anything is opened.
    if (strDirectory.empty()) CQFileUtilities::BuildDirectory(strDirectory);
    m_hFile.Reset(OpenForAppending(m_strPath));
    if (!m_hFile) {
      const DWORD dwError = ::GetLastError();
      // The directory is built only when it is missing, not for every line.
      if (dwError != ERROR_PATH_NOT_FOUND && dwError != ERROR_FILE_NOT_FOUND) {
        throw QSystemErrorException(dwError, QSOURCEFILE, __LINE__, kMethod);
      }
      CQFileUtilities::BuildDirectory(strDirectory);
      m_hFile.Reset(OpenForAppending(m_strPath));
      if (!m_hFile) throw QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
    }
    // Writing anywhere but at the end would overwrite what the file holds; the end is its size,
    // which must fit 32 bits, as SetFilePointer without its high word would have it.
    LARGE_INTEGER end = {};
    const LARGE_INTEGER zero = {};
    DWORD dwError = ERROR_SUCCESS;
    if (!::SetFilePointerEx(m_hFile.Get(), zero, &end, FILE_END)) {
      dwError = ::GetLastError();
    } else if (end.QuadPart >= static_cast<LONGLONG>(INVALID_SET_FILE_POINTER)) {
      dwError = ERROR_INVALID_PARAMETER;
    }
    if (dwError != ERROR_SUCCESS) {
      Close();
      throw QSystemErrorException(dwError, QSOURCEFILE, __LINE__, kMethod);
    }
    m_dwEnd = static_cast<DWORD>(end.QuadPart);
    return m_dwEnd;
  });
}

void CQTextFileAppender::Append() {
  AsWriteTextFile(m_strPath, m_strText, [&] {
    if (!m_hFile) throw QSystemErrorException(ERROR_INVALID_HANDLE, QSOURCEFILE, __LINE__, kMethod);
    CQBufMalloc content;
    CQFileUtilities::StringToFileContent(content, m_strText, CQFileUtilities::Utf16LE, m_dwEnd == 0);
    const CQLockHolder holder(content);
    if (content.GetSize() > static_cast<LONGLONG>(0xFFFFFFFFu)) {
      throw QSystemErrorException(ERROR_INVALID_PARAMETER, QSOURCEFILE, __LINE__, kMethod);
    }
    const DWORD cbContent = static_cast<DWORD>(content.GetSize());
    DWORD cbWritten = 0;
    const BOOL bWritten = ::WriteFile(m_hFile.Get(), content.GetBuffer(), cbContent, &cbWritten, nullptr);
    if (!bWritten || cbWritten < cbContent) {
      // A short write succeeded as a call, so the last error says nothing about it.
      const DWORD dwError = bWritten ? ERROR_WRITE_FAULT : ::GetLastError();
      // The part that was written goes again (a full disk, say): left there, it would have the
      // next line glued onto it once there is room.
      LARGE_INTEGER end = {};
      end.QuadPart = m_dwEnd;
      if (::SetFilePointerEx(m_hFile.Get(), end, nullptr, FILE_BEGIN)) ::SetEndOfFile(m_hFile.Get());
      throw QSystemErrorException(dwError, QSOURCEFILE, __LINE__, kMethod);
    }
  });
}
