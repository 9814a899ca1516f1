// What qcompat's SQLite stores (registry hives, event log) share: opening a connection and turning
// SQLite result codes into Win32 errors. Not exported.
#pragma once

#include <chrono>
#include <string>

#include "qcompat/base/types.h"

struct sqlite3;

namespace qcompat {

// Long enough for any burst of writes from other processes, short enough that a wedged database
// fails a call instead of hanging its caller for good.
inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{10000};

// A store's own answers for the codes that have no Win32 error common to every store.
struct SqliteErrors {
  DWORD notOurs;   // SQLITE_NOTADB, SQLITE_SCHEMA: not a database this store wrote
  DWORD corrupt;   // SQLITE_CORRUPT
  DWORD cantOpen;  // SQLITE_CANTOPEN when the system reported no errno
  DWORD ioFailed;  // SQLITE_IOERR when the system reported no errno
  DWORD other;     // any other failure
};

// The Win32 error for `rc` (plain or extended). `db` may be null; when it is not, an I/O or open
// failure reports the errno the system gave for it.
DWORD Win32ErrorFromSqlite(sqlite3* db, int rc, const SqliteErrors& errors);

// SQLITE_BUSY or SQLITE_LOCKED, plain or extended.
bool IsSqliteBusy(int rc);

// A store's complete mapping: Win32ErrorFromSqlite with its SqliteErrors and any case of its own.
using SqliteErrorMap = DWORD (*)(sqlite3* db, int rc);

// Opens `path` with `flags` (SQLITE_OPEN_NOMUTEX is added), with extended result codes and the
// busy time-out. On failure `db` is null and the error `errorFrom` gives is returned.
DWORD OpenSqlite(const std::string& path, int flags, SqliteErrorMap errorFrom, sqlite3*& db);

// The URI that opens `path` as an immutable database (open it with SQLITE_OPEN_URI): read without
// locks and without a WAL index, for a file that nothing writes while it is open.
std::string ImmutableSqliteUri(const std::string& path);

// sqlite3_exec, retried while busy until kSqliteBusyTimeout: the switch to WAL and schema changes
// can meet another process doing the same, which the busy handler does not cover.
int ExecSqliteRetrying(sqlite3* db, const char* sql);

}  // namespace qcompat
