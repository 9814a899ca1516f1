// The registry: a value read through QLib's path-addressed CQRegistry, through the platform's
// open, query and close, and on a key already held; a value written on a held key. The baselines
// are the SQL the hives stand on, on a database of the same schema and settings in the same
// state root: one prepared select, and one write transaction with an upsert of the same columns
// as a value write (type, data and its time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "benchreport.h"
#include "benchstate.h"
#include "qlib/qutilitylib/qregistry.h"

namespace {

constexpr LPCWSTR kPath = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Bench");
constexpr LPCWSTR kSubKey = _T("Software\\Quorin\\Logging\\Bench");
constexpr LPCWSTR kValue = _T("FileLogLevel");

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// A database shaped as a hive: keys and values by parent and folded name (here a fixed blob).
class RawHive {
 public:
  explicit RawHive(const std::string& file) {
    Check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db_);
    sqlite3_busy_timeout(db_, 10000);
    Check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name BLOB NOT NULL,"
                       " folded BLOB NOT NULL, class BLOB NOT NULL DEFAULT x'', options INTEGER NOT NULL DEFAULT 0,"
                       " written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, folded));"
                       "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
                       " folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                       " written INTEGER NOT NULL DEFAULT 0, UNIQUE(key, folded));"
                       "INSERT INTO keys(parent, name, folded) VALUES(NULL, x'', x'');",
                       nullptr, nullptr, nullptr),
          db_);
    Check(sqlite3_prepare_v2(db_, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2", -1, &select_, nullptr),
          db_);
    Check(sqlite3_prepare_v2(db_,
                             "INSERT INTO vals(key, name, folded, type, data, written) VALUES(?1, ?2, ?2, 4, ?3, ?4) "
                             "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data,"
                             " written = excluded.written",
                             -1, &upsert_, nullptr),
          db_);
    Check(sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr), db_);
    Check(sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr), db_);
    Write(3);
  }
  ~RawHive() {
    for (sqlite3_stmt* s : {select_, upsert_, begin_, commit_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }
  RawHive(const RawHive&) = delete;
  RawHive& operator=(const RawHive&) = delete;

  DWORD Read() {
    sqlite3_bind_int64(select_, 1, 1);
    sqlite3_bind_blob(select_, 2, "filelogl", 8, SQLITE_STATIC);
    DWORD value = 0;
    if (sqlite3_step(select_) == SQLITE_ROW && sqlite3_column_bytes(select_, 1) == 4)
      value = *static_cast<const DWORD*>(sqlite3_column_blob(select_, 1));
    sqlite3_reset(select_);
    return value;
  }

  void Write(DWORD value) {
    Step(begin_);
    sqlite3_bind_int64(upsert_, 1, 1);
    sqlite3_bind_blob(upsert_, 2, "filelogl", 8, SQLITE_STATIC);
    sqlite3_bind_blob(upsert_, 3, &value, sizeof value, SQLITE_TRANSIENT);
    sqlite3_bind_int64(upsert_, 4, static_cast<sqlite3_int64>(std::time(nullptr)));
    Step(upsert_);
    Step(commit_);
  }

 private:
  void Step(sqlite3_stmt* s) {
    Check(sqlite3_step(s), db_);
    sqlite3_reset(s);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
};

RawHive* g_raw = nullptr;  // lives in main, inside the state root

RawHive& Raw() { return *g_raw; }

void RawSelect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Raw().Read());
}

void PathRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CQRegistry::GetDWORDValue(kPath, kValue, 0));
}

DWORD QueryDword(HKEY hkey) {
  DWORD value = 0, size = sizeof value, type = 0;
  RegQueryValueExW(hkey, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  return value;
}

void OpenQueryClose(benchmark::State& state) {
  for (auto _ : state) {
    HKEY hkey = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &hkey);
    benchmark::DoNotOptimize(QueryDword(hkey));
    RegCloseKey(hkey);
  }
}

void HeldKeyRead(benchmark::State& state) {
  CQRegKey key = CQRegistry::RegOpenRegKey(kPath, true, false, false);
  for (auto _ : state) benchmark::DoNotOptimize(QueryDword(key.Get()));
}

void RawUpsert(benchmark::State& state) {
  DWORD value = 0;
  for (auto _ : state) Raw().Write(++value);
}

void HeldKeyWrite(benchmark::State& state) {
  CQRegKey key = CQRegistry::RegOpenRegKey(kPath, true, true, false);
  DWORD value = 0;
  for (auto _ : state) {
    ++value;
    RegSetValueExW(key.Get(), _T("Written"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
}

BENCHMARK(RawSelect)->Name("RegistryRead/baseline: SQLite prepared select");
BENCHMARK(PathRead)->Name("RegistryRead/CQRegistry::GetDWORDValue(path)");
BENCHMARK(OpenQueryClose)->Name("RegistryRead/RegOpenKeyExW + RegQueryValueExW + RegCloseKey");
BENCHMARK(HeldKeyRead)->Name("RegistryRead/RegQueryValueExW on a held key");
BENCHMARK(RawUpsert)->Name("RegistryWrite/baseline: BEGIN IMMEDIATE + upsert + COMMIT");
BENCHMARK(HeldKeyWrite)->Name("RegistryWrite/RegSetValueExW on a held key");

}  // namespace

int main(int argc, char** argv) {
  benchsupport::StateRoot root("registry-bench");
  RawHive raw((root.path() / "raw.db").string());
  g_raw = &raw;
  CQRegistry::SetValue(kPath, kValue, DWORD{3});
  CQRegistry::SetValue(kPath, _T("Written"), DWORD{0});
  return benchsupport::RunBenchmarks(argc, argv);
}
