// Where the component's log lines went: the logging configuration it read (the event log's and
// the log file's thresholds, the file), and what this run added to each: the event log's records
// as qevents shows them, and the log file's lines.
#pragma once

#include <cstdint>

#include "qlib/qutilitylib/qlogconfig.h"
#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

class CLogReport {
 public:
  // Reads the configuration and notes what the event log and the log file hold now, before the
  // run; call after CLogFileOverride and before the component first logs.
  CLogReport();

  // Prints the configuration and what the run added.
  void Print() const;

 private:
  void PrintEventLog() const;
  void PrintLogFile() const;

  CQLogConfig m_config;
  CQWString m_strQevents;          // the qevents beside this program; empty: none found
  bool m_bEventLogRead = false;    // m_nLastRecord is known
  std::uint64_t m_nLastRecord = 0;  // the newest record of the component's source before the run
  ULONGLONG m_cbFileBefore = 0;     // the log file's size before the run
};

}  // namespace kevent
