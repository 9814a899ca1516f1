// CQEventLog: the event log sink. Reports each line it records as one event of the
// "Application" log under an event source named after the application, with the text
// "<application> <version> (QLib <library version>)\n\n<message>". So that an event viewer shows
// that text as it is, Init registers the source in the registry (EventMessageFile, TypesSupported)
// and keeps the message file QEventMessages.dll, whose one message is the bare insertion string,
// in the temporary directory.
//
// Contract: owned by the logging object (qlogging.h), which calls SetConfig and Init under its
// lock before any line; Log may then run on any number of threads at once. Nothing raises: every
// failure goes to the debugger output, never to the log.
#pragma once

#include <atomic>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qfile.h"
#include "qlib/qutilitylib/qlogbase.h"
#include "qlib/qutilitylib/qwstring.h"

class CQEventLog : public CQLogBase {
 public:
  static constexpr WCHAR kMessageFileName[] = _T("QEventMessages.dll");
  static constexpr WCHAR kSourceKeyBase[] = _T("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application");
  static constexpr WCHAR kQLibVersion[] = _T("3,6,36,0");

  CQEventLog() = default;
  // Deregisters the event source, if one is registered.
  ~CQEventLog();

  // Registers the event source afresh, after InitEventResources; a failed registration leaves
  // the sink without a source.
  void Init() override;
  // Reports one event when the threshold records the level and a source is registered, or when
  // forced (a report without a source fails and says so on the debugger output).
  void Log(int nLevel, LPCWSTR pszMessage, bool bForce) override;
  // Whether the event log threshold is a debugging level.
  bool IsDebuggingLevel() const override;

  // Writes the registry values of the event source and makes the message file hold the image.
  // A failure stops both and is one line on the debugger output; the sink still works.
  void InitEventResources();

  // EVENTLOG_ERROR_TYPE for level 1, EVENTLOG_WARNING_TYPE for 2, EVENTLOG_INFORMATION_TYPE else.
  static WORD EventTypeForLevel(int nLevel);
  // The full path of the message file in the temporary directory.
  static CQWString GetMessageFilePath();

 protected:
  // How the message file's bytes reach the file: CQFile::WriteBytes. A seam for tests.
  virtual int WriteMessageFileBytes(CQFile& file, const void* pBytes, int cbBytes);

 private:
  void Deregister() noexcept;

  // Read by every reporting thread, replaced by Init.
  std::atomic<HANDLE> m_hEventSource{nullptr};
};
