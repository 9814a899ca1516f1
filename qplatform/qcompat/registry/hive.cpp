#include "qcompat/registry/internal/hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/processid.h"
#include "qcompat/base/internal/sqliteutil.h"
#include "qcompat/registry/internal/regnames.h"
#include "qcompat/registry/registry.h"
#include "qcompat/registry/internal/transaction.h"

static_assert(std::endian::native == std::endian::little, "names are stored as UTF-16LE");

namespace qcompat::registry {
namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  class BLOB NOT NULL DEFAULT x'',
  options INTEGER NOT NULL DEFAULT 0,
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, folded));
CREATE TABLE vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(key, folded));
)sql";

// A value's own write time, of which its key's write time is the latest: written with the value,
// a change of the value touches one row, not its key's as well. Hives made before it lack it and
// gain it when opened; it is only added, so that builds that do not know it use the file as before
// (a value they write has the time 0 and touches its key's row, as they always did).
constexpr const char* kValueTimeColumn = "ALTER TABLE vals ADD COLUMN written INTEGER NOT NULL DEFAULT 0";

DWORD HiveError(sqlite3* db, int rc) {
  static constexpr SqliteErrors kHiveErrors{.notOurs = ERROR_BADDB,
                                            .corrupt = ERROR_REGISTRY_CORRUPT,
                                            .cantOpen = ERROR_CANTOPEN,
                                            .ioFailed = ERROR_REGISTRY_IO_FAILED,
                                            .other = ERROR_REGISTRY_IO_FAILED};
  switch (rc & 0xff) {
    case SQLITE_ERROR:  // a table or column of ours missing: not a hive we wrote
      return ERROR_BADDB;
    case SQLITE_FORMAT:
      return ERROR_REGISTRY_CORRUPT;
    default:
      return Win32ErrorFromSqlite(db, rc, kHiveErrors);
  }
}

}  // namespace

Hive::Hive(std::string path) : path_(std::move(path)) {}

Hive::~Hive() { Disconnect(); }

void Hive::Disconnect() {
  if (!db_) return;
  // A connection inherited through fork belongs to the parent: closing it here could checkpoint
  // and remove the parent's write-ahead log, so the child lets it go unclosed.
  if (owner_ == CurrentProcessId()) {
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close_v2(db_);
  }
  statements_.clear();
  db_ = nullptr;
}

LONG Hive::ErrorFrom(int rc) const { return static_cast<LONG>(HiveError(db_, rc)); }

LONG Hive::Connect() {
  Disconnect();
  owner_ = CurrentProcessId();
  // The file exists (Open creates it), so the connection never creates one with SQLite's mode.
  if (const LONG error = static_cast<LONG>(OpenSqlite(path_, SQLITE_OPEN_READWRITE, HiveError, db_))) return error;
  const int rc = ExecSqliteRetrying(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  if (rc != SQLITE_OK) {
    const LONG error = ErrorFrom(rc);
    Disconnect();
    return error;
  }
  return ERROR_SUCCESS;
}

sqlite3_stmt* Hive::Prepared(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw SqlFailure{rc};
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

void Hive::Exec(const char* sql) {
  Statement s(*this, sql);
  while (s.Step()) {
  }
}

LONG Hive::RunOnce(Mode mode, FunctionRef<LONG()> body, int& rc) {
  rc = SQLITE_OK;
  try {
    if (IsOneStatement(mode)) return body();
    Exec(Writes(mode) ? "BEGIN IMMEDIATE" : "BEGIN");
    const LONG result = body();
    Exec(result == ERROR_SUCCESS || !Writes(mode) ? "COMMIT" : "ROLLBACK");
    return result;
  } catch (const SqlFailure& failure) {
    rc = failure.rc;
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return ErrorFrom(rc);
}

LONG Hive::Run(Mode mode, FunctionRef<LONG()> body) {
  if (RegistryTransaction* scope = RegistryTransaction::OfThisThread()) {
    if (const LONG error = scope->Enlist(*this)) return error;
    return RunInScope(mode, body);
  }
  return RunAlone(mode, body);
}

LONG Hive::RunAlone(Mode mode, FunctionRef<LONG()> body) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_ || owner_ != CurrentProcessId()) {
    if (const LONG error = Connect()) return error;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSqliteBusyTimeout;
  for (;;) {
    int rc;
    const LONG result = RunOnce(mode, body, rc);
    if (!IsSqliteBusy(rc) || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LONG Hive::BeginScope() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!db_ || owner_ != CurrentProcessId()) {
    if (const LONG error = Connect()) return error;
  }
  // Taken now for the whole scope, so that no other process's write can come between its calls.
  if (const int rc = ExecSqliteRetrying(db_, "BEGIN IMMEDIATE"); rc != SQLITE_OK) return ErrorFrom(rc);
  hold.release();  // held until EndScope
  return ERROR_SUCCESS;
}

LONG Hive::RunInScope(Mode mode, FunctionRef<LONG()> body) {
  // A failure that made SQLite give the whole transaction up leaves nothing to join: the calls
  // after it must not write on their own.
  if (sqlite3_get_autocommit(db_)) return ERROR_REGISTRY_IO_FAILED;
  int rc = SQLITE_OK;
  try {
    Exec("SAVEPOINT scoped_call");
    const LONG result = body();
    if (result != ERROR_SUCCESS && Writes(mode)) Exec("ROLLBACK TO scoped_call");
    Exec("RELEASE scoped_call");
    return result;
  } catch (const SqlFailure& failure) {
    rc = failure.rc;
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (!sqlite3_get_autocommit(db_)) {
    sqlite3_exec(db_, "ROLLBACK TO scoped_call; RELEASE scoped_call", nullptr, nullptr, nullptr);
  }
  return ErrorFrom(rc);
}

LONG Hive::EndScope(bool commit) {
  std::unique_lock<std::mutex> hold(lock_, std::adopt_lock);
  LONG error = ERROR_SUCCESS;
  if (sqlite3_get_autocommit(db_)) {
    if (commit) error = ERROR_REGISTRY_IO_FAILED;  // lost on the way: nothing of it is there
  } else if (commit) {
    if (const int rc = ExecSqliteRetrying(db_, "COMMIT"); rc != SQLITE_OK) {
      error = ErrorFrom(rc);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return error;
}

LONG Hive::CreateSchema(Kind kind) {
  // Never part of a transaction scope: undone with it, the schema would leave a hive that the
  // process has cached without its tables.
  return RunAlone(Mode::Write, [&]() -> LONG {
    std::int64_t version = 0;
    {
      Statement s(*this, "PRAGMA user_version");
      if (s.Step()) version = s.Int(0);
    }
    if (version == kSchemaVersion) {
      Statement s(*this, "SELECT count(*) FROM pragma_table_info('vals') WHERE name = 'written'");
      if (s.Step() && s.Int(0) == 0) Exec(kValueTimeColumn);
      return ERROR_SUCCESS;
    }
    if (version != 0) return ERROR_BADDB;
    {
      Statement s(*this, "SELECT count(*) FROM sqlite_master");
      if (s.Step() && s.Int(0) != 0) return ERROR_BADDB;  // someone else's database
    }
    const int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqlFailure{rc};
    // The root, and in the machine hive the keys HKEY_CLASSES_ROOT is a view of.
    auto add = [&](std::int64_t parent, std::u16string_view name, DWORD options) {
      Statement s(*this, "INSERT INTO keys(parent, name, folded, options) VALUES(?1, ?2, ?3, ?4)");
      if (parent) s.Bind(1, parent);
      s.BindName(2, name).BindBytes(3, FoldedKey(name)).Bind(4, options);
      s.Step();
      return sqlite3_last_insert_rowid(db_);
    };
    if (add(0, u"", kFixedKey) != kRootId) return ERROR_BADDB;
    if (kind == Kind::Machine) add(add(kRootId, u"Software", kFixedKey), u"Classes", kFixedKey);
    if (kind == Kind::User) add(kRootId, u"Software", 0);
    Exec("PRAGMA user_version = 1");
    return ERROR_SUCCESS;
  });
}

LONG Hive::Open(const std::string& path, mode_t mode, Kind kind, std::shared_ptr<Hive>& out) {
  out.reset();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) {
    ::fchmod(fd, mode);
    ::close(fd);
  } else if (errno != EEXIST) {
    return static_cast<LONG>(Win32ErrorFromErrno(errno));
  }
  std::shared_ptr<Hive> hive(new Hive(path));
  if (const LONG error = hive->CreateSchema(kind)) return error;
  if (kind == Kind::Machine) {
    const LONG error = hive->RunAlone(Mode::Read, [&]() -> LONG {
      Statement s(*hive, "SELECT c.id FROM keys s JOIN keys c ON c.parent = s.id "
                         "WHERE s.parent = ?1 AND s.folded = ?2 AND c.folded = ?3");
      s.Bind(1, kRootId).BindBytes(2, FoldedKey(u"Software")).BindBytes(3, FoldedKey(u"Classes"));
      if (!s.Step()) return ERROR_REGISTRY_CORRUPT;
      hive->classesRoot_ = s.Int(0);
      return ERROR_SUCCESS;
    });
    if (error) return error;
  }
  out = std::move(hive);
  return ERROR_SUCCESS;
}

Statement::Statement(Hive& hive, const char* sql) : stmt_(hive.Prepared(sql)) {}

Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(stmt_, index, value)) throw SqlFailure{rc};
  return *this;
}

Statement& Statement::BindBytes(int index, const void* data, size_t size) {
  // A null pointer would bind NULL; an empty name or value is an empty blob. The bytes are copied:
  // callers bind temporaries (folded names).
  static const char kEmpty = 0;
  const int rc = sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc) throw SqlFailure{rc};
  return *this;
}

Statement& Statement::BindBytes(int index, std::string_view bytes) {
  return BindBytes(index, bytes.data(), bytes.size());
}

Statement& Statement::BindName(int index, std::u16string_view name) {
  return BindBytes(index, name.data(), name.size() * sizeof(char16_t));
}

Statement& Statement::BindFolded(int index, const FoldedName& folded) {
  const std::string_view bytes = folded.bytes();
  if (const int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC)) throw SqlFailure{rc};
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlFailure{rc};
}

int Statement::Changes() const { return sqlite3_changes(sqlite3_db_handle(stmt_)); }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view Statement::Bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string_view();
}

std::u16string Statement::Name(int column) const {
  const std::string_view bytes = Bytes(column);
  std::u16string name(bytes.size() / sizeof(char16_t), u'\0');
  if (!name.empty()) std::memcpy(name.data(), bytes.data(), name.size() * sizeof(char16_t));
  return name;
}

}  // namespace qcompat::registry
