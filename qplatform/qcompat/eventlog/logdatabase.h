// The event log's store: one SQLite database below the state root, shared by every process that
// reports or reads. Not exported.
//
// Contract: a LogDatabase is one connection; it is not thread-safe, its owner serializes calls.
// Several connections (threads, processes) may write at once: the database runs in WAL mode with
// a busy time-out, and each record is one transaction, so concurrent reports wait for each other
// instead of failing, and nothing is lost. Failures come back as Win32 error numbers.
#pragma once

#include <memory>
#include <string>

#include "qcompat/eventlog/eventrecords.h"

struct sqlite3;

namespace qcompat::eventlog {

// <state root>/eventlog.db, or the error of a state root that cannot be used (stateroot.h).
DWORD LogDatabasePath(std::string& path);

class LogDatabase {
 public:
  LogDatabase() = default;
  ~LogDatabase();
  LogDatabase(const LogDatabase&) = delete;
  LogDatabase& operator=(const LogDatabase&) = delete;

  // Opens the database at `path`. With `create`, a missing database (and the state root) is
  // created; without it, a missing database gives ERROR_FILE_NOT_FOUND.
  DWORD Open(const std::string& path, bool create);
  bool IsOpen() const { return db_ != nullptr; }

  // Writes one record (its RecordNumber and TimeGenerated are assigned here) and returns the
  // record number through `record`.
  DWORD Insert(EventRecord& record);

  DWORD Query(const RecordQuery& query, std::vector<EventRecord>& records);

 private:
  DWORD Prepare();
  void Close();

  sqlite3* db_ = nullptr;
};

}  // namespace qcompat::eventlog
