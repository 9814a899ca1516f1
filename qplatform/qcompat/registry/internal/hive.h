// One registry hive: an SQLite database file and this process's connection to it. Not exported.
//
// Contract: a Hive may be shared by any number of threads and key handles (through shared_ptr).
// All access goes through Run, which serialises this process's threads on the hive and runs its
// body inside one SQLite transaction: a deferred one for reads, BEGIN IMMEDIATE for writes, so
// that a writer takes the write lock before it reads and cannot meet a conflict later. A body that
// is one statement runs without BEGIN and COMMIT: SQLite makes that statement a transaction of its
// own, and one that writes takes the write lock as it starts, before it reads. Other
// processes are waited for (busy time-out), never reported: a transaction that still meets
// SQLITE_BUSY is run again until the time-out has passed. The body works through Statement and
// reports SQLite failures by throwing SqlFailure; Run turns every failure into a Win32 error.
// A write commits only when its body returns ERROR_SUCCESS; otherwise it is rolled back. On a
// thread inside a RegistryTransaction (transaction.h) the body runs instead in a savepoint of the
// scope's transaction, which holds the hive for that thread until the scope ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qcompat/base/internal/functionref.h"
#include "qcompat/base/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qcompat::registry {

using KeyId = std::int64_t;

// A failed SQLite call inside Run; rc is SQLite's extended result code.
struct SqlFailure {
  int rc;
};

// Bits of the options column beyond the platform's REG_OPTION_* values. A fixed key is where a
// hive or a view is rooted (the root, HKLM\Software, HKLM\Software\Classes) and is never deleted.
constexpr DWORD kFixedKey = 0x80000000u;

class RegistryTransaction;
class FoldedName;

class Hive : public std::enable_shared_from_this<Hive> {
 public:
  // What a new hive holds besides its root: the machine hive HKLM\Software\Classes (both fixed),
  // the user's hive Software.
  enum class Kind { Machine, User, Other };

  // Opens the hive file at `path`, creating it (with `mode`, whatever the umask) and its schema
  // when missing. A file that is not a hive of ours gives ERROR_BADDB.
  static LONG Open(const std::string& path, mode_t mode, Kind kind, std::shared_ptr<Hive>& out);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  KeyId RootId() const { return kRootId; }
  // HKLM\Software\Classes in the machine hive, the key that HKEY_CLASSES_ROOT stands for.
  KeyId ClassesRootId() const { return classesRoot_; }
  const std::string& Path() const { return path_; }

  // ReadOne, WriteOne: a body that steps a single statement (a write's to its end).
  enum class Mode { Read, ReadOne, Write, WriteOne };
  static bool Writes(Mode mode) { return mode == Mode::Write || mode == Mode::WriteOne; }
  static bool IsOneStatement(Mode mode) { return mode == Mode::ReadOne || mode == Mode::WriteOne; }
  LONG Run(Mode mode, FunctionRef<LONG()> body);

 private:
  friend class Statement;
  friend class RegistryTransaction;
class FoldedName;
  static constexpr KeyId kRootId = 1;

  explicit Hive(std::string path);
  LONG Connect();
  LONG CreateSchema(Kind kind);
  void Disconnect();
  // Run outside any transaction scope: one transaction of the body's own.
  LONG RunAlone(Mode mode, FunctionRef<LONG()> body);
  LONG RunOnce(Mode mode, FunctionRef<LONG()> body, int& rc);
  // A transaction scope's part: BeginScope takes lock_ and opens the write transaction, which
  // RunInScope's bodies join and EndScope commits (or rolls back) before it gives lock_ back.
  LONG BeginScope();
  LONG RunInScope(Mode mode, FunctionRef<LONG()> body);
  LONG EndScope(bool commit);
  sqlite3_stmt* Prepared(const char* sql);  // throws SqlFailure
  void Exec(const char* sql);               // throws SqlFailure
  LONG ErrorFrom(int rc) const;

  // Constant after Open.
  const std::string path_;
  KeyId classesRoot_ = 0;

  // State below is guarded by lock_.
  std::mutex lock_;
  sqlite3* db_ = nullptr;
  pid_t owner_ = 0;  // the process the connection belongs to; a forked child makes its own
  // Prepared statements by the address of their SQL text (always a literal).
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// One prepared statement of a hive, borrowed for one use inside Hive::Run and reset (bindings
// cleared) when it goes out of scope. Usage:
//   const FoldedName folded(name);
//   Statement s(hive, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
//   s.Bind(1, parent).BindFolded(2, folded);
//   if (s.Step()) id = s.Int(0);
class Statement {
 public:
  Statement(Hive& hive, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& BindBytes(int index, std::string_view bytes);
  Statement& BindBytes(int index, const void* data, size_t size);
  // A name as its UTF-16 code units in native (little-endian) order.
  Statement& BindName(int index, std::u16string_view name);
  // A folded name, bound without a copy: declare it before the Statement, so that it outlives it.
  Statement& BindFolded(int index, const FoldedName& folded);

  // True when a row is ready, false when the statement is done.
  bool Step();
  // The rows the statement's last step inserted, updated or deleted.
  int Changes() const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string_view Bytes(int column) const;
  std::u16string Name(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace qcompat::registry
