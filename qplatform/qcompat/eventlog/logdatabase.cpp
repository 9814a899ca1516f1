#include "qcompat/eventlog/internal/logdatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/sqliteutil.h"
#include "qcompat/base/internal/stateroot.h"
#include "qcompat/base/internal/utf.h"

namespace qcompat::eventlog {
namespace {

constexpr int kSchemaVersion = 1;

DWORD ErrorFromSqlite(sqlite3* db, int rc) {
  static constexpr SqliteErrors kLogErrors{.notOurs = ERROR_EVENTLOG_FILE_CORRUPT,
                                           .corrupt = ERROR_EVENTLOG_FILE_CORRUPT,
                                           .cantOpen = ERROR_EVENTLOG_CANT_START,
                                           .ioFailed = ERROR_WRITE_FAULT,
                                           .other = ERROR_GEN_FAILURE};
  return Win32ErrorFromSqlite(db, rc, kLogErrors);
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Each string as UTF-16LE and its NUL.
std::string EncodeStrings(const std::vector<std::u16string>& strings) {
  size_t size = 0;
  for (const auto& s : strings) size += (s.size() + 1) * 2;
  std::string blob(size, '\0');
  char* out = blob.data();
  for (const auto& s : strings) {
    for (char16_t c : s) {
      *out++ = static_cast<char>(c & 0xff);
      *out++ = static_cast<char>(c >> 8);
    }
    out += 2;
  }
  return blob;
}

std::vector<std::u16string> DecodeStrings(const unsigned char* blob, std::size_t size, std::int64_t count) {
  std::vector<std::u16string> strings;
  std::u16string current;
  for (std::size_t i = 0; i + 1 < size && static_cast<std::int64_t>(strings.size()) < count; i += 2) {
    const char16_t c = static_cast<char16_t>(blob[i] | (blob[i + 1] << 8));
    if (c == 0) {
      strings.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return strings;
}

std::u16string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) return {};
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
}

// Gives `from` the name `to` unless a file has that name already (another process was first):
// true then too. A file system without hard links gets a rename that refuses to replace.
bool PlaceUnlessTaken(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0 || errno == EEXIST) return true;
  if (errno != EPERM && errno != ENOTSUP) return false;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST;
}

}  // namespace

DWORD LogDatabasePath(std::string& path) {
  std::string root;
  const DWORD error = StateRoot(root);
  path = root + "/eventlog.db";
  return error;
}

LogDatabase::~LogDatabase() { Close(); }

void LogDatabase::Close() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

DWORD LogDatabase::Open(const std::string& path, bool create) {
  Close();
  if (create) {
    if (DWORD err = EnsureStateFolder(std::filesystem::path(path).parent_path().string()); err != ERROR_SUCCESS) {
      return err;
    }
    if (DWORD err = CreateIfMissing(path); err != ERROR_SUCCESS) return err;
  } else {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ERROR_FILE_NOT_FOUND;
  }
  if (const DWORD err = OpenSqlite(path, SQLITE_OPEN_READWRITE, ErrorFromSqlite, db_); err != ERROR_SUCCESS) {
    return err;
  }
  const DWORD err = Prepare();
  if (err != ERROR_SUCCESS) Close();
  return err;
}

DWORD LogDatabase::CreateIfMissing(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0) return ERROR_SUCCESS;
  if (errno != ENOENT) return Win32ErrorFromErrno(errno);
  // A new log is made whole under a name of this connection's own and then linked into place,
  // which fails for all but one of several processes making it at once: a reader finds either no
  // log or a complete one, never the empty file of one being made.
  static std::atomic<unsigned> drafts{0};
  const std::string draft = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++drafts);
  ::unlink(draft.c_str());  // left by a process of the same id that died making it
  DWORD err;
  {
    LogDatabase made;
    err = OpenSqlite(draft, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, ErrorFromSqlite, made.db_);
    if (err == ERROR_SUCCESS) err = made.Prepare(/*walLast=*/true);
  }
  if (err == ERROR_SUCCESS && !PlaceUnlessTaken(draft, path)) err = Win32ErrorFromErrno(errno);
  ::unlink(draft.c_str());
  return err;
}

DWORD LogDatabase::OpenForReading(const std::string& path) {
  Close();
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) {
    // Only a database that is not there means "no records yet"; a folder that cannot be searched
    // is a failure to read.
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
  }
  if (const DWORD err = OpenSqlite(path, SQLITE_OPEN_READONLY, ErrorFromSqlite, db_); err != ERROR_SUCCESS) {
    return err;
  }
  int rc = CheckSchema();
  // Reading a WAL database takes its index (-shm), which SQLite creates beside it; in a folder
  // that cannot be written it cannot. The database file alone is then complete exactly when its
  // write-ahead file holds nothing, and is read as immutable: without the index and without locks.
  // No writer of this account can write there. Limitation: a writer of another account that can
  // may change the file during such a read, which without the index nothing can coordinate.
  const bool noIndex = rc == SQLITE_READONLY_DIRECTORY || (rc & 0xff) == SQLITE_CANTOPEN;
  if (noIndex) {
    struct stat wal {};
    const bool walHoldsRecords = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
    Close();
    if (walHoldsRecords) return ERROR_ACCESS_DENIED;
    if (const DWORD err = OpenSqlite(ImmutableSqliteUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                     ErrorFromSqlite, db_);
        err != ERROR_SUCCESS) {
      return err;
    }
    rc = CheckSchema();
  }
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  const DWORD err = (rc & 0xff) == SQLITE_ERROR ? ERROR_EVENTLOG_FILE_CORRUPT : ErrorFromSqlite(db_, rc);
  Close();
  return err;
}

int LogDatabase::CheckSchema() {
  Statement version(db_, "PRAGMA user_version");
  if (version.rc() != SQLITE_OK) return version.rc();
  const int rc = sqlite3_step(version.get());
  if (rc != SQLITE_ROW) return rc;
  // An empty file reads as a database of version 0, and so does one that another program wrote.
  if (sqlite3_column_int(version.get(), 0) < kSchemaVersion) return SQLITE_NOTADB;
  // Every column the query reads, or another schema of the same version number.
  Statement columns(db_,
                    "SELECT record_number, time_generated, log_name, source_name, event_type, event_category,"
                    " event_id, string_count, strings, data FROM events LIMIT 0");
  return columns.rc();
}

DWORD LogDatabase::Prepare(bool walLast) {
  // Durable against a crashed process, which is what the log must survive; a power cut may take
  // the last records, as it may on the platform.
  int rc = ExecSqliteRetrying(db_, "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) return ErrorFromSqlite(db_, rc);

  int version = 0;
  {
    Statement stmt(db_, "PRAGMA user_version");
    if (stmt.rc() != SQLITE_OK) return ErrorFromSqlite(db_, stmt.rc());
    rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) version = sqlite3_column_int(stmt.get(), 0);
    else if (rc != SQLITE_DONE) return ErrorFromSqlite(db_, rc);
  }
  if (version >= kSchemaVersion) return ERROR_SUCCESS;

  // WAL lets readers and writers of several processes run at once. A draft switches last, so
  // that its schema is in the database file itself, not in a write-ahead file beside it.
  if (!walLast) {
    if (const DWORD err = UseWal(); err != ERROR_SUCCESS) return err;
  }
  rc = ExecSqliteRetrying(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return ErrorFromSqlite(db_, rc);
  rc = sqlite3_exec(db_,
                    "CREATE TABLE IF NOT EXISTS events("
                    " record_number INTEGER PRIMARY KEY AUTOINCREMENT,"
                    " time_generated INTEGER NOT NULL,"
                    " log_name TEXT NOT NULL,"
                    " source_name TEXT NOT NULL,"
                    " event_type INTEGER NOT NULL,"
                    " event_category INTEGER NOT NULL,"
                    " event_id INTEGER NOT NULL,"
                    " string_count INTEGER NOT NULL,"
                    " strings BLOB NOT NULL,"
                    " data BLOB NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS events_by_source ON events(source_name COLLATE NOCASE);"
                    "PRAGMA user_version=1;",
                    nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = ExecSqliteRetrying(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    const DWORD err = ErrorFromSqlite(db_, rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return err;
  }
  return walLast ? UseWal() : ERROR_SUCCESS;
}

DWORD LogDatabase::UseWal() {
  const int rc = ExecSqliteRetrying(db_, "PRAGMA journal_mode=WAL");
  return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(db_, rc);
}

DWORD LogDatabase::Insert(std::string_view log, std::string_view source, EventRecord& record) {
  if (!db_) return ERROR_INVALID_HANDLE;
  // Prepared with the connection's first record and kept: compiling the statement cost more than
  // running it.
  if (!insert_) {
    const int rc = sqlite3_prepare_v3(db_,
                                      "INSERT INTO events(time_generated, log_name, source_name, event_type,"
                                      " event_category, event_id, string_count, strings, data)"
                                      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                      -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(insert_);
      insert_ = nullptr;
      return ErrorFromSqlite(db_, rc);
    }
  }
  record.TimeGenerated = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const std::string strings = EncodeStrings(record.Strings);
  sqlite3_stmt* s = insert_;
  sqlite3_bind_int64(s, 1, record.TimeGenerated);
  sqlite3_bind_text(s, 2, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 3, source.data(), static_cast<int>(source.size()), SQLITE_STATIC);
  sqlite3_bind_int(s, 4, record.EventType);
  sqlite3_bind_int(s, 5, record.EventCategory);
  sqlite3_bind_int64(s, 6, record.EventID);
  sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(record.Strings.size()));
  sqlite3_bind_blob(s, 8, strings.data(), static_cast<int>(strings.size()), SQLITE_STATIC);
  // A zero-length blob still binds as a blob (not NULL) when given a non-null pointer.
  static const BYTE kNoData = 0;
  sqlite3_bind_blob(s, 9, record.Data.empty() ? &kNoData : record.Data.data(), static_cast<int>(record.Data.size()),
                    SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  // Reset at once, ending the statement's transaction, and unbound: the bindings point at locals.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) return ErrorFromSqlite(db_, rc);
  record.RecordNumber = static_cast<std::uint64_t>(sqlite3_last_insert_rowid(db_));
  return ERROR_SUCCESS;
}

DWORD LogDatabase::Query(const RecordQuery& query, std::vector<EventRecord>& records) {
  if (!db_) return ERROR_INVALID_HANDLE;
  Statement stmt(db_,
                 "SELECT record_number, time_generated, log_name, source_name, event_type, event_category,"
                 " event_id, string_count, strings, data FROM events"
                 " WHERE record_number > ?1"
                 " AND (?2 IS NULL OR source_name = ?2 COLLATE NOCASE)"
                 " AND (?3 IS NULL OR log_name = ?3 COLLATE NOCASE)"
                 " ORDER BY record_number LIMIT ?4");
  if (stmt.rc() != SQLITE_OK) return ErrorFromSqlite(db_, stmt.rc());
  sqlite3_stmt* s = stmt.get();
  const std::string source = ToUtf8(query.SourceName);
  const std::string log = ToUtf8(query.LogName);
  sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(std::min<std::uint64_t>(query.After, INT64_MAX)));
  if (!source.empty()) sqlite3_bind_text(s, 2, source.data(), static_cast<int>(source.size()), SQLITE_STATIC);
  if (!log.empty()) sqlite3_bind_text(s, 3, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 4, query.Limit == 0 ? -1 : static_cast<sqlite3_int64>(query.Limit));
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    EventRecord r;
    r.RecordNumber = static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
    r.TimeGenerated = sqlite3_column_int64(s, 1);
    r.LogName = ColumnText(s, 2);
    r.SourceName = ColumnText(s, 3);
    r.EventType = static_cast<WORD>(sqlite3_column_int(s, 4));
    r.EventCategory = static_cast<WORD>(sqlite3_column_int(s, 5));
    r.EventID = static_cast<DWORD>(sqlite3_column_int64(s, 6));
    const auto* strings = static_cast<const unsigned char*>(sqlite3_column_blob(s, 8));
    r.Strings = DecodeStrings(strings, static_cast<std::size_t>(sqlite3_column_bytes(s, 8)), sqlite3_column_int64(s, 7));
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(s, 9));
    if (data) r.Data.assign(data, data + sqlite3_column_bytes(s, 9));
    records.push_back(std::move(r));
  }
  return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(db_, rc);
}

}  // namespace qcompat::eventlog
