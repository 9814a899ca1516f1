#include "qcompat/base/internal/sqliteutil.h"

#include <sqlite3.h>

#include <thread>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"

namespace qcompat {

DWORD Win32ErrorFromSqlite(sqlite3* db, int rc, const SqliteErrors& errors) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return errors.notOurs;
    case SQLITE_CORRUPT:
      return errors.corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      if (db && sqlite3_system_errno(db) != 0) return Win32ErrorFromErrno(sqlite3_system_errno(db));
      return (rc & 0xff) == SQLITE_CANTOPEN ? errors.cantOpen : errors.ioFailed;
    default:
      return errors.other;
  }
}

bool IsSqliteBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

DWORD OpenSqlite(const std::string& path, int flags, SqliteErrorMap errorFrom, sqlite3*& db) {
  db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const DWORD error = errorFrom(db, rc);
    sqlite3_close_v2(db);
    db = nullptr;
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(kSqliteBusyTimeout.count()));
  return ERROR_SUCCESS;
}

std::string ImmutableSqliteUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // An empty authority before an absolute path, so that a path that starts with "//" is no host.
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Only what a URI path takes as it is; '%', '?' and '#' above all would change its meaning.
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri + "?immutable=1";
}

int ExecSqliteRetrying(sqlite3* db, const char* sql) {
  const auto deadline = std::chrono::steady_clock::now() + kSqliteBusyTimeout;
  for (;;) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (!IsSqliteBusy(rc) || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qcompat
