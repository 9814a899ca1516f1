// Reading the event log back: the records that ReportEventW wrote, for the tools and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

namespace qcompat::eventlog {

// One reported event, as ReportEventW received it.
struct EventRecord {
  std::uint64_t RecordNumber = 0;  // increases with every record written, never reused
  std::int64_t TimeGenerated = 0;  // seconds since 1970-01-01 00:00 UTC
  std::u16string LogName;          // "Application" unless the source is registered elsewhere
  std::u16string SourceName;
  WORD EventType = 0;
  WORD EventCategory = 0;
  DWORD EventID = 0;
  std::vector<std::u16string> Strings;
  std::vector<BYTE> Data;
};

struct RecordQuery {
  std::uint64_t After = 0;    // only records with a higher record number
  std::u16string SourceName;  // empty: every source; else compared without regard to ASCII case
  std::u16string LogName;     // empty: every log; else compared without regard to ASCII case
  std::size_t Limit = 0;      // at most this many, oldest first; 0: no limit
};

// Appends the matching records to `records`, oldest first. An event log that does not exist yet
// has no records. Returns ERROR_SUCCESS or the Win32 error that stopped the read.
DWORD ReadEventRecords(const RecordQuery& query, std::vector<EventRecord>& records);

}  // namespace qcompat::eventlog
