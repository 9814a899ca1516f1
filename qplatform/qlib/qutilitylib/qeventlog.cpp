#include "qlib/qutilitylib/qeventlog.h"

#include "qcompat/eventlog/eventlog.h"
#include "qlib/qutilitylib/qeventmessagefile.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qregistry.h"
#include "qlib/qutilitylib/qstring.h"

namespace {

constexpr DWORD kTypesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// The one message of the message file: its text is the event's one insertion string.
constexpr DWORD kEventId = 1;

}  // namespace

CQEventLog::~CQEventLog() {
  QDebugOutputGuard(_T("CQEventLog::~CQEventLog"), [&] { Deregister(); });
}

void CQEventLog::Deregister() noexcept {
  const HANDLE hEventSource = m_hEventSource.exchange(nullptr);
  if (hEventSource) ::DeregisterEventSource(hEventSource);
}

void CQEventLog::Init() {
  QDebugOutputGuard(_T("CQEventLog::Init"), [&] {
    Deregister();
    InitEventResources();
    m_hEventSource.store(::RegisterEventSourceW(nullptr, m_config.m_pszApplicationName));
  });
}

void CQEventLog::InitEventResources() {
  QDebugOutputGuard(_T("CQEventLog::InitEventResources"), [&] {
    try {
      const CQWString strKey = CQFileUtilities::ConcatPathname(kSourceKeyBase, m_config.m_pszApplicationName);
      const CQWString strMessageFile = GetMessageFilePath();
      CQRegistry::SetValue(strKey.c_str(), _T("EventMessageFile"), strMessageFile.c_str());
      CQRegistry::SetValue(strKey.c_str(), _T("TypesSupported"), kTypesSupported);
      QEnsureFileBytes(strMessageFile, g_QEventMessagesImage, g_QEventMessagesImageSize,
                       [this](CQFile& file, const void* pBytes, int cbBytes) {
                         return WriteMessageFileBytes(file, pBytes, cbBytes);
                       });
    } catch (...) {
      // Events are still reported, shown without the message file's help.
      ::OutputDebugStringW(_T("CQEventLog: Failed to create event source file and registry resources"));
    }
  });
}

void CQEventLog::Log(int nLevel, LPCWSTR pszMessage, bool bForce) {
  QDebugOutputGuard(_T("CQEventLog::Log"), [&] {
    const HANDLE hEventSource = m_hEventSource.load();
    if (!bForce && !(QLogThresholdRecords(m_config.m_nEventLogLevel, nLevel) && hEventSource)) return;

    // "<application> <version> (QLib <version>)", a blank line and the message, built in place.
    const CQWStringView parts[] = {m_config.m_pszApplicationName, _T(" "), m_config.m_pszVersion, _T(" (QLib "),
                                   kQLibVersion, _T(")\n\n"), pszMessage ? pszMessage : _T("")};
    size_t cchText = 0;
    for (const CQWStringView part : parts) cchText += part.size();
    CQWString strText;
    strText.reserve(cchText);
    for (const CQWStringView part : parts) strText += part;
    LPCWSTR strings[] = {strText.c_str()};
    if (!::ReportEventW(hEventSource, EventTypeForLevel(nLevel), 0, kEventId, nullptr, 1, 0, strings, nullptr)) {
      const CQWString strError =
          _T("ReportEvent failed, error: ") + CQStringHelper::IntToString(static_cast<int>(::GetLastError()));
      ::OutputDebugStringW(strError.c_str());
    }
  });
}

bool CQEventLog::IsDebuggingLevel() const { return QLogIsDebuggingLevel(m_config.m_nEventLogLevel); }

WORD CQEventLog::EventTypeForLevel(int nLevel) {
  switch (nLevel) {
    case QLOG_ERROR:
      return EVENTLOG_ERROR_TYPE;
    case QLOG_WARNING:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_INFORMATION_TYPE;
  }
}

CQWString CQEventLog::GetMessageFilePath() {
  return CQFileUtilities::ConcatPathname(CQFileUtilities::GetTempDirectory(), kMessageFileName);
}

int CQEventLog::WriteMessageFileBytes(CQFile& file, const void* pBytes, int cbBytes) {
  return file.WriteBytes(pBytes, cbBytes);
}
