// Logging: one line through the file sink alone, beside opening the file, appending the same
// bytes and closing it; one line through the event log sink alone, beside a raw insert of the same
// columns into a database of the same settings; and a line below both thresholds through the
// facade, beside one vsnprintf of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "benchreport.h"
#include "benchstate.h"
#include "qlib/qutilitylib/qlogging.h"

namespace {

constexpr LPCWSTR kMessage = _T("Listener 42 dropped after a time-out of 5000 ms.\n");
constexpr off_t kFileLimit = 0x100000;  // the sink's default size limit

benchsupport::StateRoot* g_root = nullptr;

CQWString Wide(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

void BareAppend(benchmark::State& state) {
  const std::string file = (g_root->path() / "bare.log").string();
  // The sink's line in UTF-16: stamp, level, thread, message, CR LF.
  const CQWString line = CQWString(_T("2024-01-01\t12:00:00.0000\tINFO\t12345\t")) +
                         _T("Listener 42 dropped after a time-out of 5000 ms.\r\n");
  off_t size = 0;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    size += ::write(fd, line.data(), line.size() * sizeof(WCHAR));
    ::close(fd);
    if (size > kFileLimit) {  // rotated as the sink does, outside the figure
      state.PauseTiming();
      ::truncate(file.c_str(), 0);
      size = 0;
      state.ResumeTiming();
    }
  }
}

void FileSinkLine(benchmark::State& state) {
  CQLogConfig config;
  config.m_nFileLogLevel = QLOG_INFO;
  config.m_strFile = Wide((g_root->path() / "sink.log").string());
  CQFileLog sink;
  sink.SetConfig(config);
  sink.Init();
  for (auto _ : state) sink.Log(QLOG_INFO, kMessage, false);
}

// The event log's columns, inserted with one statement prepared once.
void RawInsert(benchmark::State& state) {
  sqlite3* db = nullptr;
  const std::string file = (g_root->path() / "raw-events.db").string();
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db,
               "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL;"
               "CREATE TABLE IF NOT EXISTS events(record_number INTEGER PRIMARY KEY AUTOINCREMENT,"
               " time_generated INTEGER NOT NULL, log_name TEXT NOT NULL, source_name TEXT NOT NULL,"
               " event_type INTEGER NOT NULL, event_category INTEGER NOT NULL, event_id INTEGER NOT NULL,"
               " string_count INTEGER NOT NULL, strings BLOB NOT NULL, data BLOB NOT NULL);"
               "CREATE INDEX IF NOT EXISTS events_by_source ON events(source_name COLLATE NOCASE);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO events(time_generated, log_name, source_name, event_type, event_category,"
                     " event_id, string_count, strings, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                     -1, &insert, nullptr);
  const CQWString text = CQWString(_T("KEvent Bench 1,0,0,0 (QLib 3,6,36,0)\n\n")) + kMessage;
  for (auto _ : state) {
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(std::time(nullptr)));
    sqlite3_bind_text(insert, 2, "Application", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "KEvent Bench", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, 4);
    sqlite3_bind_int(insert, 5, 0);
    sqlite3_bind_int(insert, 6, 1);
    sqlite3_bind_int(insert, 7, 1);
    sqlite3_bind_blob(insert, 8, text.data(), static_cast<int>(text.size() * sizeof(WCHAR)), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 9, "", 0, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
}

void EventLogSinkLine(benchmark::State& state) {
  CQLogConfig config;
  config.m_pszApplicationName = _T("KEvent Bench");
  config.m_pszVersion = _T("1,0,0,0");
  config.m_nEventLogLevel = QLOG_INFO;
  CQEventLog sink;
  sink.SetConfig(config);
  sink.Init();
  for (auto _ : state) sink.Log(QLOG_INFO, kMessage, false);
}

int Format(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

void OneVsnprintf(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Format(buffer, sizeof buffer, "Listener %d dropped after %s of %u ms.\n", 42,
                                    "a time-out", 5000u));
    benchmark::ClobberMemory();
  }
}

void LineBelowThresholds(benchmark::State& state) {
  // No configuration in this state root: the event log records warnings, the file nothing.
  for (auto _ : state)
    CQLogging::Log(QLOG_INFO, _T("Listener %d dropped after %s of %u ms.\n"), 42, _T("a time-out"), 5000u);
}

BENCHMARK(BareAppend)->Name("FileLog/baseline: open + append + close");
BENCHMARK(FileSinkLine)->Name("FileLog/one line, file sink only");
BENCHMARK(RawInsert)->Name("EventLog/baseline: raw SQLite insert of the same columns");
BENCHMARK(EventLogSinkLine)->Name("EventLog/one line, event log sink only");
BENCHMARK(OneVsnprintf)->Name("Filtered/baseline: one vsnprintf of the line");
BENCHMARK(LineBelowThresholds)->Name("Filtered/INFO line below both thresholds");

}  // namespace

int main(int argc, char** argv) {
  benchsupport::StateRoot root("logging-bench");
  g_root = &root;
  // The event log sink keeps its message file in the temporary directory: this one's own.
  ::setenv("TMPDIR", root.path().c_str(), 1);
  return benchsupport::RunBenchmarks(argc, argv);
}
