#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/captured_process.h"
#include "support/child_program.h"
#include "support/temp_state.h"

namespace {

using namespace std::chrono_literals;

CQWString Wide(const std::string& s) { return CQWString(s.begin(), s.end()); }

// A state root with the message file written to a temporary directory; sources are registered
// with it on request, and events reported through the platform's functions.
class Qevents : public testsupport::StateTest {
 protected:
  Qevents() {
    std::ofstream(dll_, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize);
  }

  void RegisterWithMessageFile(const CQWString& source) {
    const CQWString path = _T("System\\CurrentControlSet\\Services\\EventLog\\Application\\") + source;
    CQRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    const CQWString file = Wide(dll_);
    ASSERT_EQ(RegSetValueExW(key.Get(), _T("EventMessageFile"), 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                             static_cast<DWORD>((file.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    const DWORD types = 7;
    ASSERT_EQ(RegSetValueExW(key.Get(), _T("TypesSupported"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), 4),
              ERROR_SUCCESS);
  }

  static void Report(const CQWString& source, WORD type, DWORD id, const CQWString& text) {
    HANDLE h = RegisterEventSourceW(nullptr, source.c_str());
    ASSERT_NE(h, nullptr);
    LPCWSTR strings[] = {text.c_str()};
    EXPECT_TRUE(ReportEventW(h, type, 0, id, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(h);
  }

  static std::string Run(std::vector<std::string> args, int expectedExit = 0) {
    args.insert(args.begin(), QEVENTS_PATH);
    testsupport::ChildProgram child(args);
    EXPECT_TRUE(child.Started());
    std::string out = child.ReadAll(30s);
    EXPECT_EQ(child.Wait(30s), expectedExit);
    return out;
  }

  testsupport::TempDir dir_;
  const std::string dll_ = dir_.str() + "/QEventMessages.dll";
};

const CQWString kLine = _T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nFlushEvents timed out.\n");

TEST_F(Qevents, JsonShowsTheDescriptionTheMessageFileRenders) {
  RegisterWithMessageFile(_T("Quorin K Platform"));
  Report(_T("Quorin K Platform"), EVENTLOG_WARNING_TYPE, 1, kLine);
  const std::string out = Run({"--json"});
  EXPECT_NE(out.find(R"("description":"Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nFlushEvents timed out.\n\r\n")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("type":"Warning","event_type":2)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("source":"Quorin K Platform")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("event_id":1,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("from_message_file":true,"message_file":")" + dll_ + "\""), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")"))) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one record, one line";
}

TEST_F(Qevents, PlainOutputIsOneBlockPerRecordNewestLast) {
  RegisterWithMessageFile(_T("Quorin K Platform"));
  Report(_T("Quorin K Platform"), EVENTLOG_WARNING_TYPE, 1, kLine);
  Report(_T("Quorin K Platform"), EVENTLOG_ERROR_TYPE, 1, _T("second"));
  const std::string out = Run({});
  const std::string first =
      "Type:        Warning\n"
      "Source:      Quorin K Platform\n"
      "Event ID:    1\n"
      "Category:    0\n"
      "Description:\n"
      "  Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n"
      "\n"
      "  FlushEvents timed out.\n"
      "\n";
  const std::string second = "Type:        Error\nSource:      Quorin K Platform\nEvent ID:    1\nCategory:    0\n"
                             "Description:\n  second\n\n";
  const auto at_first = out.find(first), at_second = out.find(second);
  EXPECT_NE(at_first, std::string::npos) << out;
  EXPECT_NE(at_second, std::string::npos) << out;
  EXPECT_LT(at_first, at_second);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Time:        \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\n)")));
}

TEST_F(Qevents, UnregisteredSourceGetsTheNoteAndTheBareStrings) {
  Report(_T("Stranger"), EVENTLOG_INFORMATION_TYPE, 42, _T("bare text"));
  const std::string json = Run({"--json"});
  EXPECT_NE(json.find(R"("description":"The description for event ID 42 from source Stranger cannot be found: )"
                      R"(the source is not registered in the Application log. The event's strings are:\r\nbare text")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("from_message_file":false,"problem":"the source is not registered)"), std::string::npos);
  const std::string plain = Run({});
  EXPECT_NE(plain.find("  The description for event ID 42 from source Stranger cannot be found"), std::string::npos);
  EXPECT_NE(plain.find("\n  bare text\n"), std::string::npos) << plain;
}

TEST_F(Qevents, SourceFilterAndOtherLogs) {
  Report(_T("Alpha"), EVENTLOG_INFORMATION_TYPE, 1, _T("from alpha"));
  Report(_T("Beta"), EVENTLOG_INFORMATION_TYPE, 1, _T("from beta"));
  const std::string out = Run({"--json", "--source", "beta"});
  EXPECT_EQ(out.find("from alpha"), std::string::npos) << out;
  EXPECT_NE(out.find("from beta"), std::string::npos) << out;
  EXPECT_EQ(Run({"--log", "System"}), "");
}

TEST_F(Qevents, AfterShowsOnlyTheRecordsNewerThanTheNumberGiven) {
  for (const WCHAR* text : {_T("first"), _T("second"), _T("third")})
    Report(_T("Counter"), EVENTLOG_INFORMATION_TYPE, 1, text);
  const std::string all = Run({"--json"});
  std::smatch first;
  ASSERT_TRUE(std::regex_search(all, first, std::regex(R"(^\{"record":(\d+),)"))) << all;
  const unsigned long long nFirst = std::stoull(first[1]);
  const std::string newest = Run({"--json", "--after", std::to_string(nFirst + 1)});
  EXPECT_EQ(newest.find("first"), std::string::npos) << newest;
  EXPECT_EQ(newest.find("second"), std::string::npos) << newest;
  EXPECT_NE(newest.find("third"), std::string::npos) << newest;
  EXPECT_EQ(Run({"--after", std::to_string(nFirst + 2)}), "");
  for (const char* bad : {"x", "-1", "", "12x", "99999999999999999999999"}) {
    EXPECT_EQ(Run({"--after", bad}, 2), "") << bad;
  }
  EXPECT_EQ(Run({"--after"}, 2), "");
}

TEST_F(Qevents, JsonEscapesEveryString) {
  Report(_T("Escapes"), EVENTLOG_INFORMATION_TYPE, 1,
         _T("quote\" back\\ tab\t nl\n cr\r bell\x07 \u00e9\u20ac\U0001F600"));
  const std::string out = Run({"--json"});
  EXPECT_NE(out.find(R"("strings":["quote\" back\\ tab\t nl\n cr\r bell\u0007 )"
                     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]"),
            std::string::npos)
      << out;
  for (char c : out.substr(0, out.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control in JSON";
}

TEST_F(Qevents, RefusesUnknownArguments) {
  EXPECT_EQ(Run({"--bogus"}, 2), "");
  EXPECT_EQ(Run({"--source"}, 2), "");
}

class QeventsFollow : public Qevents, public ::testing::WithParamInterface<int> {};

TEST_P(QeventsFollow, PrintsNewRecordsAndEndsCleanlyOnTheSignal) {
  Report(_T("Follower"), EVENTLOG_INFORMATION_TYPE, 1, _T("before start"));
  testsupport::ChildProgram child({QEVENTS_PATH, "--follow", "--json"});
  ASSERT_TRUE(child.Started());
  auto has = [](const char* text) { return [text](const std::string& out) { return out.find(text) != std::string::npos; }; };
  EXPECT_TRUE(has("before start")(child.ReadUntil(has("before start"), 30s)));
  Report(_T("Follower"), EVENTLOG_INFORMATION_TYPE, 1, _T("while following"));
  const std::string out = child.ReadUntil(has("while following"), 30s);
  EXPECT_TRUE(has("while following")(out)) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  child.Signal(GetParam());
  EXPECT_EQ(child.Wait(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QeventsFollow, ::testing::Values(SIGINT, SIGTERM));

// A state root whose log is not the system's: qevents says so and leaves the file as it was.
struct ForeignLog {
  const char* name;
  // Writes the file at the path given.
  void (*make)(const std::string& path);
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeSqlite(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

const ForeignLog kForeignLogs[] = {
    {"EmptyFile", [](const std::string& path) { WriteBytes(path, ""); }},
    {"NotSqlite", [](const std::string& path) { WriteBytes(path, std::string(4096, 'x')); }},
    {"ForeignSchema", [](const std::string& path) { MakeSqlite(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');"); }},
    {"ForeignSchemaOfTheSameVersion",
     [](const std::string& path) { MakeSqlite(path, "CREATE TABLE events(what); PRAGMA user_version=1;"); }},
};

void PrintTo(const ForeignLog& log, std::ostream* os) { *os << log.name; }

// Every file of a folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    contents[entry.path().filename().string()] = testsupport::ReadFileBytes(entry.path());
  }
  return contents;
}

class QeventsForeignLog : public Qevents, public ::testing::WithParamInterface<ForeignLog> {};

TEST_P(QeventsForeignLog, IsRefusedAsNotAnEventLogAndLeftUntouched) {
  const std::filesystem::path root = std::getenv("QCOMPAT_ROOT");
  std::filesystem::create_directories(root);
  GetParam().make((root / "eventlog.db").string());
  const auto before = FolderContents(root);

  const testsupport::ProcessResult r = testsupport::RunCaptured({QEVENTS_PATH, "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("qevents: cannot read the event log: The event log file is damaged or is not an event log. "
                       "(error 1500)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(FolderContents(root), before) << "no table made, no switch to WAL, no file beside it";
}

INSTANTIATE_TEST_SUITE_P(Logs, QeventsForeignLog, ::testing::ValuesIn(kForeignLogs),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs qevents as an account for which a folder is read-only (or closed): as root, whom no mode
// stops, the folder goes to the account "nobody" and qevents runs as that; any other account runs
// it itself. Owner and modes are given back when the holder goes, so that it can be removed.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder(std::filesystem::path folder, ::mode_t folderMode) : folder_(std::move(folder)) {
    asNobody_ = ::geteuid() == 0;
    // The test's own folders are this account's alone (0700); the other account may pass through
    // the one that holds the root, no more.
    if (asNobody_) {
      EXPECT_EQ(::chmod(folder_.parent_path().c_str(), 0711), 0);
    }
    for (const auto& file : Files()) Restrict(file, 0400);
    Restrict(folder_, folderMode);
  }
  ~ReadOnlyFolder() {
    Restore(folder_, 0700);
    for (const auto& file : Files()) Restore(file, 0600);
    if (asNobody_) {
      EXPECT_EQ(::chmod(folder_.parent_path().c_str(), 0700), 0);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  testsupport::ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), QEVENTS_PATH);
    if (asNobody_) args.insert(args.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return testsupport::RunCaptured(args);
  }

  // Why the test cannot run here, or empty.
  std::string CannotRun() const {
    if (!asNobody_) return {};
    if (::access(kSetpriv, X_OK) != 0) return "needs setpriv to run qevents as another account";
    if (Run({"--help"}).exitCode != 0) return "the account nobody cannot run the build's qevents";
    return {};
  }

 private:
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";

  // The folder's own files; its subfolders keep their modes.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }
  void Restore(const std::filesystem::path& path, ::mode_t mode) const {
    if (asNobody_) {
      EXPECT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  void Restrict(const std::filesystem::path& path, ::mode_t mode) const {
    if (asNobody_) {
      EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  std::filesystem::path folder_;
  bool asNobody_;
};

// A read-only state root, as a copy of the live one: taken after the last writer closed the log,
// or while a writer still has records in its write-ahead file (with or without the index beside
// it, which SQLite cannot make in a read-only folder).
struct ReadOnlyRoot {
  const char* name;
  bool writerOpen;
  std::vector<std::string> copied;  // eventlog.db and the files beside it, by suffix
  bool readable;
};

const ReadOnlyRoot kReadOnlyRoots[] = {
    {"ClosedLog", false, {""}, true},
    {"OpenLogWithItsIndex", true, {"", "-wal", "-shm"}, true},
    {"OpenLogWithoutItsIndex", true, {"", "-wal"}, false},
};

void PrintTo(const ReadOnlyRoot& root, std::ostream* os) { *os << root.name; }

class QeventsReadOnlyRoot : public Qevents, public ::testing::WithParamInterface<ReadOnlyRoot> {};

TEST_P(QeventsReadOnlyRoot, ReadsTheRecordsOrSaysWhyNot) {
  const std::filesystem::path live = std::getenv("QCOMPAT_ROOT");
  const std::filesystem::path copy = root().path() / "read-only-root";
  std::filesystem::create_directory(copy);
  HANDLE writer = RegisterEventSourceW(nullptr, _T("Reader Test"));
  ASSERT_NE(writer, nullptr);
  for (const WCHAR* text : {_T("first record"), _T("second record")}) {
    LPCWSTR strings[] = {text};
    ASSERT_TRUE(ReportEventW(writer, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  }
  if (!GetParam().writerOpen) DeregisterEventSource(writer);
  for (const std::string& suffix : GetParam().copied) {
    const std::filesystem::path from = live / ("eventlog.db" + suffix);
    ASSERT_TRUE(std::filesystem::exists(from)) << from;
    std::filesystem::copy_file(from, copy / from.filename());
  }
  if (GetParam().writerOpen) {
    EXPECT_GT(std::filesystem::file_size(copy / "eventlog.db-wal"), 0u) << "the records are in the write-ahead file";
    DeregisterEventSource(writer);
  }

  testsupport::ScopedEnv readOnlyRoot("QCOMPAT_ROOT", copy.string());
  const ReadOnlyFolder folder(copy, 0500);
  if (const std::string why = folder.CannotRun(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const testsupport::ProcessResult r = folder.Run({"--json"});
  if (GetParam().readable) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("first record"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("second record"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "") << "no records is not what the log holds";
    EXPECT_NE(r.err.find("qevents: cannot read the event log: Access to the object was refused. (error 5)"),
              std::string::npos)
        << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Roots, QeventsReadOnlyRoot, ::testing::ValuesIn(kReadOnlyRoots),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Qevents, StateRootItCannotOpenIsAnErrorNotAnEmptyLog) {
  Report(_T("Reader Test"), EVENTLOG_INFORMATION_TYPE, 1, _T("a record"));
  const ReadOnlyFolder folder(std::getenv("QCOMPAT_ROOT"), 0);
  if (const std::string why = folder.CannotRun(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const testsupport::ProcessResult r = folder.Run({"--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("qevents: cannot read the event log: Access to the object was refused. (error 5)"),
            std::string::npos)
      << r.err;
}

}  // namespace
