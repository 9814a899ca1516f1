// The logging facade: the one entry through which the system logs, and the logging variant of
// the method guard.
//
//   CQLogging::Log(QLOG_WARNING, _T("FlushEvents timed out.\n"));
//   CQLogging::Log(CQLogLevel(QLOG_INFO, true), _T("Listener %d dropped\n"), nCookie);
//   if (CQLogging::IsDebuggingLevel()) { ...build costly debugging text... }
//
// Log formats the line once (printf conventions, %s a wide string) and hands it to the event log
// sink when the event log threshold records its level or the line is forced, and to the file log
// sink when the file log threshold records it and a log file is configured. Lines of a debugging
// level are not even formatted unless some sink records debugging levels. The configuration is
// read from the registry by the first call of the process, once, however many threads log first.
//
// Contract: any thread, at any time, also during static construction and destruction; nothing
// ever escapes a log call. Failures inside logging go to the debugger output, never to the log: a
// log call made while the thread is already inside the logging code (a sink's own helpers
// failing, say) writes its line to the debugger output instead of entering the sinks again, and
// so do calls after the logging object is gone at unload.
#pragma once

#include <atomic>
#include <cstdarg>
#include <utility>

#include "qlib/qutilitylib/qeventlog.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qlogbase.h"
#include "qlib/qutilitylib/qlogconfig.h"
#include "qlib/qutilitylib/qloglevel.h"

// The logging object of the module: the configuration, the two sinks, the initialised flag and
// the lock that serialises initialisation. Built on first use and destroyed at unload; only
// CQLogging's front ends reach it.
class CQLogging {
 public:
  // The front ends.
  static void Log(CQLogLevel level, LPCWSTR pszFormat, ...) noexcept;
  static void LogV(CQLogLevel level, LPCWSTR pszFormat, va_list args) noexcept;
  static bool IsDebuggingLevel() noexcept;

  // Reads the configuration and prepares the sinks, once; a failure leaves the object
  // uninitialised and the next call tries again.
  void Init() noexcept;
  // Routes a formatted line to the sinks, initialising first if needed.
  void LogInternal(bool bForce, int nLevel, LPCWSTR pszMessage) noexcept;
  // Whether either sink records debugging levels.
  bool IsDebuggingLevelInternal() noexcept;

  CQLogging(const CQLogging&) = delete;
  CQLogging& operator=(const CQLogging&) = delete;

 private:
  friend void QLoggingSetSinksForTest(CQLogBase* pEventSink, CQLogBase* pFileSink) noexcept;

  CQLogging();
  ~CQLogging();
  // The object, built on first use; null once it has been destroyed.
  static CQLogging* Instance() noexcept;
  bool IsInitialized() const noexcept { return m_bInitialized.load(std::memory_order_acquire); }

  // In this order: built first, destroyed last.
  CQLogConfig m_config;
  CQEventLog m_eventLog;
  CQFileLog m_fileLog;
  std::atomic<bool> m_bInitialized{false};
  CQMutexLock m_lock;  // unnamed: initialisation is per process
  // The sinks lines go to: the two members, or a test's (qloggingtest.h). Changed only under the
  // lock, with the object made uninitialised, so readers see them through m_bInitialized.
  CQLogBase* m_pEventSink;
  CQLogBase* m_pFileSink;
};

// The logging variant's outer handler, for the exception being handled: converts it (the inner
// handlers of qguard.h, adding this method's frame) and logs two lines at QLOG_WARNING, "Exception
// caught in <method> (<file> : <line>)" and its text form. Call only inside a catch block.
void QLogGuardCaught(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine) noexcept;

// Logging variant of the method guard, for destructors, final releases, thread bodies and
// callbacks, where no caller can take an exception: whatever the body throws is logged and the
// method goes on after the block.
//
//   CQMutexLock::~CQMutexLock() {
//     QLogGuard(_T("CQMutexLock::~CQMutexLock"), QSOURCEFILE, __LINE__, [&] { Clear(); });
//     ...
//   }
template <class Body>
void QLogGuard(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    QLogGuardCaught(pszMethod, pszSourceFile, nLine);
  }
}

// With a result: the body's, or defaultResult once the exception is logged.
template <class T, class Body>
T QLogGuard(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, T defaultResult, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    QLogGuardCaught(pszMethod, pszSourceFile, nLine);
  }
  return defaultResult;
}

// Logs the exception's text form as one line, "%s\n": how a loop or callback that goes on after a
// failure reports it. Nothing escapes.
void QLogDescription(CQLogLevel level, const CQException& exception) noexcept;
