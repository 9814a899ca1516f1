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
#include <string_view>

#include "qcompat/eventlog/internal/eventrecords.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qcompat::eventlog {

// <state root>/eventlog.db, or the error of a state root that cannot be used (stateroot.h).
DWORD LogDatabasePath(std::string& path);

class LogDatabase {
 public:
  LogDatabase() = default;
  ~LogDatabase();
  LogDatabase(const LogDatabase&) = delete;
  LogDatabase& operator=(const LogDatabase&) = delete;

  // Opens the database at `path` for writing. With `create`, a missing database (and the state
  // root) is created; without it, a missing database gives ERROR_FILE_NOT_FOUND.
  DWORD Open(const std::string& path, bool create);
  // Opens the database at `path` for reading only: nothing is created in it or changed, whatever
  // it holds. ERROR_FILE_NOT_FOUND when there is none; ERROR_EVENTLOG_FILE_CORRUPT for a file
  // that is not an event log (not SQLite, empty, another schema). A database in a folder that
  // cannot be written is still read; only records still in its write-ahead file cannot be read
  // then, which gives ERROR_ACCESS_DENIED rather than a log without them.
  DWORD OpenForReading(const std::string& path);
  bool IsOpen() const { return db_ != nullptr; }

  // Writes one record of the log and source named (UTF-8; the record's own names are not read):
  // its RecordNumber and TimeGenerated are assigned here and returned through `record`.
  DWORD Insert(std::string_view log, std::string_view source, EventRecord& record);

  DWORD Query(const RecordQuery& query, std::vector<EventRecord>& records);

 private:
  // Makes the database at `path` when there is none; ERROR_SUCCESS when it is there.
  static DWORD CreateIfMissing(const std::string& path);
  // Sets the connection up, and a database without our schema up for the log (`walLast`: a new
  // one, switched to WAL after its schema is written).
  DWORD Prepare(bool walLast = false);
  DWORD UseWal();
  // The first read of a connection for reading: whether the schema is ours. A SQLite result code.
  int CheckSchema();
  void Close();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;  // Insert's statement, prepared on first use
};

}  // namespace qcompat::eventlog
