// CQFileLog: the file log sink. Appends each line it records to the configured text file
// (UTF-16LE, a byte-order mark on a new file) as
// "<yyyy-mm-dd>\t<hh:mm:ss.ffff>\t<level name>\t<thread id>\t<message>" with every line break
// made CR LF. Before a line is written, a file larger than the size limit is moved to the
// "_old" name (app.log to app_old.log), so at most two generations exist.
//
// Contract: owned by the logging object (qlogging.h), which calls SetConfig and Init under its
// lock before any line; Log may then run on any number of threads, and processes, at once: a
// machine-wide mutex named after the file orders rotation and writing. A process that holds that
// mutex for more than kLockWaitTimeout milliseconds is not waited for any longer (the line is then
// written without it), so a hung or hostile holder cannot stop every log call. Nothing raises:
// every failure goes to the debugger output, never to the log; a rotation that fails is reported
// and the line is still appended.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qlogbase.h"
#include "qlib/qutilitylib/qwstring.h"

class CQFileLog : public CQLogBase {
 public:
  static constexpr DWORD kLockWaitTimeout = 10000;

  CQFileLog();

  // Names the lock after the log file (an empty path: a lock of this process).
  void Init() override;
  // Writes one line when the threshold records the level and a path is set, or when forced: a
  // forced line without a path fails in the write and is reported to the debugger output.
  void Log(int nLevel, LPCWSTR pszMessage, bool bForce) override;
  void SetConfig(const CQLogConfig& config) override;
  // Whether the file log threshold is a debugging level, path or no path.
  bool IsDebuggingLevel() const override;

  // The line as written, before its line breaks are made CR LF: the date and time of `time`
  // (milliseconds with four digits), the level's name, the thread id in decimal and the message.
  static CQWString FormatLine(const SYSTEMTIME& time, DWORD dwThreadId, int nLevel, LPCWSTR pszMessage);
  // The previous generation's name: "_old" between the file name and its extension.
  static CQWString GetRotationName(const CQWString& strPath);

 private:
  // Moves the file to its rotation name, replacing the previous generation.
  void Rotate();

  CQMutexLock m_lock;
};
