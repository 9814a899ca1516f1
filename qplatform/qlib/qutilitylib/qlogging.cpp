#include "qlib/qutilitylib/qlogging.h"

#include "qlib/qutilitylib/qloggingtest.h"
#include "qlib/qutilitylib/qsystemerror.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qlogging")

namespace {

// The module's own constants.
constexpr LPCWSTR kApplicationName = _T("Quorin K Platform");
constexpr LPCWSTR kVersion = _T("3,6,36,0");

// Whether the logging object is alive. Constant-initialised and never destroyed, so it can be
// read at any point of static construction or destruction.
enum LoggingState : int { kNotBuilt, kAlive, kGone };
constinit std::atomic<int> g_loggingState{kNotBuilt};

// Set while this thread runs the logging code, so that a log call from inside it (a sink's
// helper reporting its failure, say) goes to the debugger output instead of into the sinks again.
constinit thread_local bool t_bInLogging = false;

class CInsideLogging {
 public:
  CInsideLogging() noexcept : m_bOutermost(!t_bInLogging) { t_bInLogging = true; }
  ~CInsideLogging() {
    if (m_bOutermost) t_bInLogging = false;
  }
  CInsideLogging(const CInsideLogging&) = delete;
  CInsideLogging& operator=(const CInsideLogging&) = delete;

 private:
  const bool m_bOutermost;
};

// Characters of a line formatted on the stack; a longer one is measured and formatted again.
constexpr size_t kLineOnStack = 512;

// The line formatted once into szStack when it fits (the returned text is szStack's then), else
// into strLong; null (with the failure on the debugger output) when the format is refused or
// memory runs out: a log call raises nothing, since destructors make them.
LPCWSTR FormatLine(WCHAR (&szStack)[kLineOnStack], CQWString& strLong, LPCWSTR pszFormat, va_list args) noexcept {
  return QDebugOutputGuard(_T("CQLogging::Log"), [&]() -> LPCWSTR {
    if (pszFormat) {
      va_list first;
      va_copy(first, args);
      const int cch = _vsnwprintf(szStack, kLineOnStack, pszFormat, first);
      va_end(first);
      // Fits with its NUL; -1 means too long or refused, which the measure tells apart.
      if (cch >= 0 && static_cast<size_t>(cch) < kLineOnStack) return szStack;
    }
    va_list measure;
    va_copy(measure, args);
    const int cch = pszFormat ? _vscwprintf(pszFormat, measure) : -1;
    va_end(measure);
    if (cch < 0) {
      throw CQException(GetSystemErrorText(static_cast<DWORD>(E_FAIL)).c_str(), E_FAIL, QSOURCEFILE, __LINE__,
                        _T("CQLogging::Log"));
    }

    strLong.assign(static_cast<size_t>(cch) + 1, _T('\0'));
    va_list write;
    va_copy(write, args);
    _vsnwprintf(strLong.data(), strLong.size(), pszFormat, write);
    va_end(write);
    strLong.resize(static_cast<size_t>(cch));
    return strLong.c_str();
  });
}

}  // namespace

CQLogging::CQLogging() : m_pEventSink(&m_eventLog), m_pFileSink(&m_fileLog) {
  // Set once here rather than before every call: the values never change, and rewriting them
  // from every logging thread would race with the reads.
  m_config.m_pszApplicationName = kApplicationName;
  m_config.m_pszVersion = kVersion;
  g_loggingState.store(kAlive, std::memory_order_release);
}

CQLogging::~CQLogging() {
  // From here on, log calls (the members' destructors make some) reach the debugger output.
  g_loggingState.store(kGone, std::memory_order_release);
}

CQLogging* CQLogging::Instance() noexcept {
  if (g_loggingState.load(std::memory_order_acquire) == kGone) return nullptr;
  static CQLogging s_logging;
  return &s_logging;
}

void CQLogging::Log(CQLogLevel level, LPCWSTR pszFormat, ...) noexcept {
  va_list args;
  va_start(args, pszFormat);
  LogV(level, pszFormat, args);
  va_end(args);
}

void CQLogging::LogV(CQLogLevel level, LPCWSTR pszFormat, va_list args) noexcept {
  CQLogging* const pLogging = Instance();
  if (QLogIsDebuggingLevel(level.m_nLevel) && !(pLogging && pLogging->IsDebuggingLevelInternal())) return;
  WCHAR szLine[kLineOnStack];
  CQWString strLongLine;
  const LPCWSTR pszLine = FormatLine(szLine, strLongLine, pszFormat, args);
  if (!pszLine) return;
  if (pLogging)
    pLogging->LogInternal(level.m_bForceEventLog, level.m_nLevel, pszLine);
  else
    OutputDebugStringW(pszLine);
}

bool CQLogging::IsDebuggingLevel() noexcept {
  CQLogging* const pLogging = Instance();
  return pLogging && pLogging->IsDebuggingLevelInternal();
}

void CQLogging::Init() noexcept {
  const CInsideLogging inside;
  QDebugOutputGuard(_T("CQLogging::Init"), [&] {
    // A lock that answers false is gone on without (the holder then gives nothing back).
    const CQLockHolder holder(m_lock);
    if (m_bInitialized.load(std::memory_order_relaxed)) return;
    m_config.ReadConfig();
    m_pEventSink->SetConfig(m_config);
    m_pFileSink->SetConfig(m_config);
    m_pEventSink->Init();
    m_pFileSink->Init();
    m_bInitialized.store(true, std::memory_order_release);
  });
}

void CQLogging::LogInternal(bool bForce, int nLevel, LPCWSTR pszMessage) noexcept {
  if (t_bInLogging) {
    OutputDebugStringW(pszMessage);
    return;
  }
  const CInsideLogging inside;
  QDebugOutputGuard(_T("CQLogging::LogInternal"), [&] {
    if (!IsInitialized()) Init();
    // Sinks that could not be prepared get no lines; Init's failure is on the debugger output,
    // and the line goes there too rather than being lost.
    if (!IsInitialized()) {
      OutputDebugStringW(pszMessage);
      return;
    }
    // Each sink on its own, so that a failing one keeps no line from the other.
    if (bForce || QLogThresholdRecords(m_config.m_nEventLogLevel, nLevel)) {
      QDebugOutputGuard(_T("CQEventLog::Log"), [&] { m_pEventSink->Log(nLevel, pszMessage, bForce); });
    }
    if (QLogThresholdRecords(m_config.m_nFileLogLevel, nLevel) && !m_config.m_strFile.empty()) {
      QDebugOutputGuard(_T("CQFileLog::Log"), [&] { m_pFileSink->Log(nLevel, pszMessage, false); });
    }
  });
}

bool CQLogging::IsDebuggingLevelInternal() noexcept {
  if (!t_bInLogging && !IsInitialized()) Init();
  if (!IsInitialized()) return false;
  const CInsideLogging inside;
  return QDebugOutputGuard(_T("CQLogging::IsDebuggingLevelInternal"),
                           [&] { return m_pEventSink->IsDebuggingLevel() || m_pFileSink->IsDebuggingLevel(); });
}

void QLoggingSetSinksForTest(CQLogBase* pEventSink, CQLogBase* pFileSink) noexcept {
  CQLogging* const pLogging = CQLogging::Instance();
  if (!pLogging) return;
  const CQLockHolder holder(pLogging->m_lock);
  pLogging->m_pEventSink = pEventSink ? pEventSink : &pLogging->m_eventLog;
  pLogging->m_pFileSink = pFileSink ? pFileSink : &pLogging->m_fileLog;
  pLogging->m_bInitialized.store(false, std::memory_order_release);
}

void QLogGuardCaught(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine) noexcept {
  try {
    const CQException exception = QGuardConvertCurrent(pszMethod, pszSourceFile, nLine);
    CQLogging::Log(QLOG_WARNING, _T("Exception caught in %s (%s : %d)\n"), pszMethod ? pszMethod : _T(""),
                   pszSourceFile ? pszSourceFile : _T(""), nLine);
    QLogDescription(QLOG_WARNING, exception);
  } catch (...) {
    // Out of memory while reporting: nothing is left to report to.
  }
}

void QLogDescription(CQLogLevel level, const CQException& exception) noexcept {
  try {
    CQWString strDescription;
    exception.GetDescription(strDescription);
    CQLogging::Log(level, _T("%s\n"), strDescription.c_str());
  } catch (...) {
    // Out of memory while reporting: nothing is left to report to.
  }
}
