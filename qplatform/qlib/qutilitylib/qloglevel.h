// Log levels and the level argument of a log call. A higher level is more detailed; a line of
// level L is recorded by a sink whose threshold T is at least L, except that a threshold of
// QLOG_NONE records nothing. QLOG_DEBUG and QLOG_STACKTRACE are the debugging levels.
#pragma once

#include "qcompat/base/base.h"

inline constexpr int QLOG_NONE = 0;
inline constexpr int QLOG_ERROR = 1;
inline constexpr int QLOG_WARNING = 2;
inline constexpr int QLOG_INFO = 3;
inline constexpr int QLOG_DEBUG = 4;
inline constexpr int QLOG_STACKTRACE = 5;

// A level and whether the line goes to the event log whatever its threshold. Converts from a bare
// level, so that a call reads CQLogging::Log(QLOG_WARNING, ...).
class CQLogLevel {
 public:
  CQLogLevel(int nLevel, bool bForceEventLog = false) : m_nLevel(nLevel), m_bForceEventLog(bForceEventLog) {}

  int m_nLevel;
  bool m_bForceEventLog;
};

inline bool QLogIsDebuggingLevel(int nLevel) { return nLevel >= QLOG_DEBUG; }

// Whether a sink with threshold nThreshold records a line of level nLevel.
inline bool QLogThresholdRecords(int nThreshold, int nLevel) {
  return nThreshold != QLOG_NONE && nThreshold >= nLevel;
}

// "NONE", "ERROR", "WARNING", "INFO", "DEBUG" or "STACKTRACE" for levels 0 to 5, the texts the
// file log writes; "" for any other number.
inline LPCWSTR QLogLevelName(int nLevel) {
  static constexpr LPCWSTR kNames[] = {_T("NONE"),  _T("ERROR"), _T("WARNING"),
                                       _T("INFO"), _T("DEBUG"), _T("STACKTRACE")};
  return nLevel >= QLOG_NONE && nLevel <= QLOG_STACKTRACE ? kNames[nLevel] : _T("");
}
