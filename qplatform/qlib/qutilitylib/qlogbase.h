// CQLogBase: the interface of a log sink (the event log, the log file). The logging object
// (qlogging.h) owns its sinks as members and calls, in this order: SetConfig and Init once the
// configuration is read (under its lock, before any line), then Log and IsDebuggingLevel from any
// thread. A sink decides from its own copy of the configuration, never from the logging object's,
// and keeps its own failures inside (the debugger-output guard): it logs nothing through the
// logging object, whose calls from inside a sink only reach the debugger output.
#pragma once

#include "qlib/qutilitylib/qlogconfig.h"

class CQLogBase {
 public:
  // Prepares the sink once the configuration is known; the base does nothing.
  virtual void Init() {}
  // Records one line (already formatted) of level nLevel; bForce: whatever the threshold.
  virtual void Log(int nLevel, LPCWSTR pszMessage, bool bForce) = 0;
  // Keeps a copy of the configuration; the base does exactly that.
  virtual void SetConfig(const CQLogConfig& config) { m_config = config; }
  // Whether the sink's threshold is a debugging level.
  virtual bool IsDebuggingLevel() const = 0;

  CQLogBase(const CQLogBase&) = delete;
  CQLogBase& operator=(const CQLogBase&) = delete;

 protected:
  CQLogBase() = default;
  // Sinks live as members of their owner and are never destroyed through this interface.
  ~CQLogBase() = default;

  CQLogConfig m_config;
};
