#include "qlib/qutilitylib/qfile.h"

#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qfile")

CQFile::~CQFile() {
  QLogGuard(_T("CQFile::~CQFile"), QSOURCEFILE, __LINE__, [&] {
    if (m_nFile == -1) return;
    const int nFile = m_nFile;
    m_nFile = -1;
    if (_close(nFile) != 0) {
      throw QRuntimeErrorException(errno, QSOURCEFILE, __LINE__, _T("CQFile::~CQFile"));
    }
  });
}

void CQFile::Open(const CQWString& strPath) {
  QGuard(_T("CQFile::Open"), QSOURCEFILE, __LINE__,
         [&] { OpenEx(_O_RDWR | _O_CREAT | _O_BINARY, strPath); });
}

void CQFile::OpenEx(int nFlags, const CQWString& strPath) {
  static const WCHAR kMethod[] = _T("CQFile::OpenEx");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (nFlags & (_O_WRONLY | _O_RDWR | _O_CREAT)) {
      CQFileUtilities::BuildDirectory(CQFileUtilities::GetPathFromFilename(strPath));
    } else if (!CQFileUtilities::FileExists(strPath)) {
      CQException e = QSystemErrorException(ERROR_FILE_NOT_FOUND, QSOURCEFILE, __LINE__, kMethod);
      e.AddValue(_T("File"), strPath.c_str());
      throw e;
    }
    const int nFile = _wsopen(CQFileUtilities::GetUnicodePath(strPath).c_str(), nFlags,
                              _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (nFile == -1) throw QRuntimeErrorException(errno, QSOURCEFILE, __LINE__, kMethod);
    // One descriptor per object: the one held before is given up for the new one.
    if (m_nFile != -1) _close(m_nFile);
    m_nFile = nFile;
  });
}

int CQFile::WriteBytes(const void* pBytes, int cbBytes) {
  static const WCHAR kMethod[] = _T("CQFile::WriteBytes");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    CheckFileOpen();
    if (cbBytes < 0 || (cbBytes > 0 && !pBytes)) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                        __LINE__, kMethod);
    }
    const int cbWritten = _write(m_nFile, pBytes, static_cast<unsigned int>(cbBytes));
    if (cbWritten == -1) throw QRuntimeErrorException(errno, QSOURCEFILE, __LINE__, kMethod);
    return cbWritten;
  });
}

void CQFile::CheckFileOpen() {
  static const WCHAR kMethod[] = _T("CQFile::CheckFileOpen");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (m_nFile == -1) {
      throw CQException(QERR_FILE_NOT_OPEN_TEXT, QERR_FILE_NOT_OPEN, QSOURCEFILE, __LINE__,
                        kMethod);
    }
  });
}
