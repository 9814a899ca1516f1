#include "qlib/qutilitylib/qeventmessagefile.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qstring.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qeventmessagefile")

namespace {

// Unique to this thread of this process, so that writers of the same file at the same time never
// share a temporary file.
CQWString TemporaryNameFor(const CQWString& strPath) {
  return strPath + _T(".") + CQStringHelper::IntToString(static_cast<int>(::GetCurrentProcessId())) + _T("-") +
         CQStringHelper::IntToString(static_cast<int>(::GetCurrentThreadId())) + _T(".tmp");
}

// Removes the file itself (a link, not what it names); a missing file is no failure.
void RemoveQuietly(const CQWString& strPath) noexcept {
  ::DeleteFileW(CQFileUtilities::GetUnicodePath(strPath).c_str());
}

}  // namespace

bool QFileHoldsBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes) noexcept {
  try {
    const CQHandle hFile(::CreateFileW(CQFileUtilities::GetUnicodePath(strPath).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile) return false;
    // One byte more than expected, to see a longer file as different.
    std::vector<BYTE> content(static_cast<size_t>(cbBytes) + 1);
    DWORD cbTotal = 0;
    while (cbTotal < content.size()) {
      DWORD cbRead = 0;
      if (!::ReadFile(hFile.Get(), content.data() + cbTotal, static_cast<DWORD>(content.size()) - cbTotal, &cbRead,
                      nullptr)) {
        return false;
      }
      if (cbRead == 0) break;
      cbTotal += cbRead;
    }
    return cbTotal == cbBytes && (cbBytes == 0 || std::memcmp(content.data(), pBytes, cbBytes) == 0);
  } catch (...) {
    return false;
  }
}

void QEnsureFileBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes,
                      const QWriteFileBytes& writeBytes) {
  static const WCHAR kMethod[] = _T("QEnsureFileBytes");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (QFileHoldsBytes(strPath, pBytes, cbBytes)) return;
    if (cbBytes > static_cast<DWORD>(INT_MAX)) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__, kMethod);
    }

    const CQWString strTemporary = TemporaryNameFor(strPath);
    try {
      // Left over from a process that died while writing: this thread's name, so no one else's.
      RemoveQuietly(strTemporary);
      {
        CQFile file;
        file.OpenEx(_O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, strTemporary);
        const int cbWritten = writeBytes ? writeBytes(file, pBytes, static_cast<int>(cbBytes))
                                         : file.WriteBytes(pBytes, static_cast<int>(cbBytes));
        if (cbWritten != static_cast<int>(cbBytes)) {
          CQException e = QSystemErrorException(ERROR_WRITE_FAULT, QSOURCEFILE, __LINE__, kMethod);
          e.AddValue(_T("File"), strPath.c_str());
          e.AddValue(_T("Written"), cbWritten);
          throw e;
        }
      }  // closed here: an open file cannot be renamed away
      if (!::MoveFileExW(CQFileUtilities::GetUnicodePath(strTemporary).c_str(),
                         CQFileUtilities::GetUnicodePath(strPath).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        CQException e = QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
        e.AddValue(_T("File"), strPath.c_str());
        throw e;
      }
    } catch (...) {
      RemoveQuietly(strTemporary);
      // Another writer may have put the image there meanwhile; that one stays.
      if (!QFileHoldsBytes(strPath, pBytes, cbBytes)) RemoveQuietly(strPath);
      throw;
    }
  });
}
