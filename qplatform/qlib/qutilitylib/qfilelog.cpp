#include "qlib/qutilitylib/qfilelog.h"

#include "qcompat/base/base.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qstring.h"
#include "qlib/qutilitylib/qtextfileappender.h"

namespace {

// Holds the file's lock for one line. A wait that times out or fails leaves it not held, and the
// line is written all the same: losing the order of one line is better than losing the line.
class SCOPED_CAPABILITY CFileLockHolder {
 public:
  explicit CFileLockHolder(CQMutexLock& lock) noexcept ACQUIRE(lock)
      : m_lock(lock),
        m_bHeld(QDebugOutputGuard(_T("CQFileLog::Log"), [&] { return lock.Lock(); })) {}
  // The release is in a guard's lambda, which the thread-safety analysis sees as a function of its
  // own.
  ~CFileLockHolder() RELEASE() {
    if (m_bHeld)
      QDebugOutputGuard(_T("CQFileLog::Log"), [&]() NO_THREAD_SAFETY_ANALYSIS { m_lock.Unlock(); });
  }
  CFileLockHolder(const CFileLockHolder&) = delete;
  CFileLockHolder& operator=(const CFileLockHolder&) = delete;

 private:
  CQMutexLock& m_lock;
  const bool m_bHeld;
};

}  // namespace

CQFileLog::CQFileLog() { m_lock.SetWaitTimeout(kLockWaitTimeout); }

void CQFileLog::Init() {
  // The mutex is named after the file and every account may wait for and release it, so that
  // processes of several accounts can share the file. Such an account can therefore hold it, but
  // never break its exclusion (the platform keeps that where it cannot forge it), and holding it
  // costs each of our lines at most kLockWaitTimeout, after which the line is written without it.
  QDebugOutputGuard(_T("CQFileLog::Init"), [&] { m_lock.Init(m_config.m_strFile.c_str()); });
}

void CQFileLog::SetConfig(const CQLogConfig& config) {
  QDebugOutputGuard(_T("CQFileLog::SetConfig"), [&] { CQLogBase::SetConfig(config); });
}

bool CQFileLog::IsDebuggingLevel() const { return QLogIsDebuggingLevel(m_config.m_nFileLogLevel); }

void CQFileLog::Log(int nLevel, LPCWSTR pszMessage, bool bForce) {
  QDebugOutputGuard(_T("CQFileLog::Log"), [&] {
    // Forcing overrides both the threshold and the want of a path: a forced line with no file to
    // go to fails in the write, and the failure is reported to the debugger like any other.
    if (!bForce && (m_config.m_strFile.empty() || !QLogThresholdRecords(m_config.m_nFileLogLevel, nLevel))) return;

    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    const CQWString strLine = CQStringHelper::ConvertNewlinesTo(
        FormatLine(now, ::GetCurrentThreadId(), nLevel, pszMessage ? pszMessage : _T("")));

    const CFileLockHolder holder(m_lock);
    // One open tells the size and takes the line; only a file over the limit is closed, moved
    // away and opened anew.
    CQTextFileAppender file(m_config.m_strFile, strLine);
    if (file.Open() > m_config.GetFileMaxSizeUnsigned()) {
      file.Close();
      // Its own guard: a file that cannot be moved away (held open by another program, say) is
      // reported and written on, rather than losing this line and every later one.
      QDebugOutputGuard(_T("CQFileLog::Log"), [&] { Rotate(); });
      file.Open();
    }
    file.Append();
  });
}

void CQFileLog::Rotate() { CQFileUtilities::MoveFileW(m_config.m_strFile, GetRotationName(m_config.m_strFile)); }

CQWString CQFileLog::FormatLine(const SYSTEMTIME& time, DWORD dwThreadId, int nLevel, LPCWSTR pszMessage) {
  static const WCHAR kFormat[] = _T("%04d-%02d-%02d\t%02d:%02d:%02d.%04d\t%s\t%u\t");
  WCHAR szStamp[96] = {};
  _snwprintf(szStamp, sizeof(szStamp) / sizeof(szStamp[0]) - 1, kFormat, time.wYear, time.wMonth, time.wDay,
             time.wHour, time.wMinute, time.wSecond, time.wMilliseconds, QLogLevelName(nLevel),
             static_cast<unsigned int>(dwThreadId));
  // The message is appended, not formatted: it may hold percent signs and has no length limit.
  return CQWString(szStamp) + (pszMessage ? pszMessage : _T("")) + _T("\n");
}

CQWString CQFileLog::GetRotationName(const CQWString& strPath) {
  const CQWString strName = CQFileUtilities::GetFilenameFromPath(strPath);
  const CQWString strDirectory = CQFileUtilities::GetPathFromFilename(strPath);
  const CQWString strOldName =
      CQFileUtilities::GetFilenameWithoutExtension(strName) + _T("_old") + CQFileUtilities::GetFileExtension(strName);
  // A bare file name has no directory to join it to.
  return strDirectory.empty() ? strOldName : CQFileUtilities::ConcatPathname(strDirectory, strOldName);
}
