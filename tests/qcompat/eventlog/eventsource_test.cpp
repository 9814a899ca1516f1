#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/child_program.h"
#include "support/temp_state.h"

using qcompat::eventlog::EventRecord;
using qcompat::eventlog::ReadEventRecords;
using qcompat::eventlog::RecordQuery;

namespace {

// Owns an event source handle.
class Source {
 public:
  explicit Source(LPCWSTR name, LPCWSTR server = nullptr) : handle_(RegisterEventSourceW(server, name)) {}
  ~Source() {
    if (handle_) DeregisterEventSource(handle_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::vector<EventRecord> ReadAll(const RecordQuery& query = {}) {
  std::vector<EventRecord> records;
  EXPECT_EQ(ReadEventRecords(query, records), static_cast<DWORD>(ERROR_SUCCESS));
  return records;
}

BOOL ReportOne(HANDLE source, WORD type, DWORD id, const std::u16string& text) {
  LPCWSTR strings[] = {text.c_str()};
  return ReportEventW(source, type, 0, id, nullptr, 1, 0, strings, nullptr);
}

void RegisterSourceKey(const std::u16string& log, const std::u16string& source) {
  const std::u16string path = u"System\\CurrentControlSet\\Services\\EventLog\\" + log + u"\\" + source;
  CQRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            key.ResetAndGetAddressOf(), nullptr),
            ERROR_SUCCESS);
}

class EventSource : public testsupport::StateTest {};

TEST_F(EventSource, ReportedRecordReadsBackWithEveryField) {
  Source source(u"Unit Source");
  ASSERT_NE(source.get(), nullptr);
  const std::u16string first = u"first string", second = u"zweite Zeichenkette \u00e9\U0001F600";
  LPCWSTR strings[] = {first.c_str(), second.c_str()};
  const BYTE data[] = {0x00, 0x01, 0xFE, 0xFF};
  ASSERT_TRUE(ReportEventW(source.get(), EVENTLOG_WARNING_TYPE, 7, 0xC0001234, nullptr, 2, sizeof data, strings,
                           const_cast<BYTE*>(data)));
  const auto before = std::time(nullptr);

  const auto records = ReadAll();
  ASSERT_EQ(records.size(), 1u);
  const EventRecord& r = records[0];
  EXPECT_GT(r.RecordNumber, 0u);
  EXPECT_LE(std::llabs(r.TimeGenerated - before), 5);
  EXPECT_EQ(r.LogName, u"Application");
  EXPECT_EQ(r.SourceName, u"Unit Source");
  EXPECT_EQ(r.EventType, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(r.EventCategory, 7);
  EXPECT_EQ(r.EventID, 0xC0001234u);
  EXPECT_EQ(r.Strings, (std::vector<std::u16string>{first, second}));
  EXPECT_EQ(r.Data, (std::vector<BYTE>(data, data + sizeof data)));
}

TEST_F(EventSource, EmptyStringsAndNoDataAreKept) {
  Source source(u"Unit Source");
  const std::u16string empty;
  LPCWSTR strings[] = {empty.c_str(), u"x"};
  ASSERT_TRUE(ReportEventW(source.get(), EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 2, 0, strings, nullptr));
  ASSERT_TRUE(ReportEventW(source.get(), EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 0, 0, nullptr, nullptr));
  const auto records = ReadAll();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Strings, (std::vector<std::u16string>{u"", u"x"}));
  EXPECT_TRUE(records[1].Strings.empty());
  EXPECT_TRUE(records[1].Data.empty());
}

TEST_F(EventSource, RecordNumbersIncreaseAndQueriesFilter) {
  Source a(u"Source A"), b(u"Source B");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ReportOne(a.get(), EVENTLOG_ERROR_TYPE, 10 + i, u"a"));
    ASSERT_TRUE(ReportOne(b.get(), EVENTLOG_ERROR_TYPE, 20 + i, u"b"));
  }
  const auto all = ReadAll();
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].RecordNumber, all[i].RecordNumber);

  RecordQuery onlyB;
  onlyB.SourceName = u"source b";  // source names compare without regard to case
  const auto b_records = ReadAll(onlyB);
  ASSERT_EQ(b_records.size(), 3u);
  for (const auto& r : b_records) EXPECT_EQ(r.SourceName, u"Source B");

  RecordQuery after;
  after.After = all[3].RecordNumber;
  after.Limit = 1;
  const auto next = ReadAll(after);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].RecordNumber, all[4].RecordNumber);

  RecordQuery otherLog;
  otherLog.LogName = u"System";
  EXPECT_TRUE(ReadAll(otherLog).empty());
}

TEST_F(EventSource, ReadingAnEmptyStateRootFindsNothingAndCreatesNothing) {
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_FALSE(std::filesystem::exists(root().path() / "root" / "eventlog.db"));
}

TEST_F(EventSource, SourceRegisteredUnderAnotherLogReportsThere) {
  RegisterSourceKey(u"Quorin Log", u"Moved Source");
  Source moved(u"Moved Source");
  Source plain(u"Unregistered Source");
  ASSERT_TRUE(ReportOne(moved.get(), EVENTLOG_INFORMATION_TYPE, 1, u"m"));
  ASSERT_TRUE(ReportOne(plain.get(), EVENTLOG_INFORMATION_TYPE, 1, u"p"));
  const auto records = ReadAll();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].LogName, u"Quorin Log");
  EXPECT_EQ(records[1].LogName, u"Application");
}

TEST_F(EventSource, RegistrationArgumentsAreChecked) {
  struct Case {
    const char* what;
    LPCWSTR server;
    LPCWSTR source;
    DWORD error;
  };
  const Case cases[] = {
      {"null source", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"empty source", nullptr, u"", ERROR_INVALID_PARAMETER},
      {"remote server", u"\\\\no-such-server.invalid", u"S", RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(RegisterEventSourceW(c.server, c.source), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  Source local(u"S", u"");  // an empty server name is this machine
  EXPECT_NE(local.get(), nullptr);
}

TEST_F(EventSource, BadHandlesAreRefused) {
  Source source(u"S");
  HANDLE closed = RegisterEventSourceW(nullptr, u"S");
  ASSERT_TRUE(DeregisterEventSource(closed));
  const HANDLE handles[] = {nullptr, INVALID_HANDLE_VALUE, closed, reinterpret_cast<HANDLE>(0x7ffffff0)};
  for (HANDLE h : handles) {
    SetLastError(0);
    EXPECT_FALSE(ReportOne(h, EVENTLOG_ERROR_TYPE, 1, u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(DeregisterEventSource(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_TRUE(ReadAll().empty());
}

TEST_F(EventSource, ReportArgumentsAreChecked) {
  Source source(u"S");
  const std::u16string tooLong(31840, u'x');
  const std::u16string longest(31839, u'x');
  LPCWSTR nullString[] = {nullptr};
  LPCWSTR tooLongString[] = {tooLong.c_str()};
  BYTE data[8] = {};
  struct Case {
    const char* what;
    WORD type;
    WORD count;
    LPCWSTR* strings;
    DWORD dataSize;
    LPVOID rawData;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown type", 3, 0, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"strings counted but missing", EVENTLOG_ERROR_TYPE, 1, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"a null string", EVENTLOG_ERROR_TYPE, 1, nullString, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"a string over 31839 characters", EVENTLOG_ERROR_TYPE, 1, tooLongString, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"data counted but missing", EVENTLOG_ERROR_TYPE, 0, nullptr, 4, nullptr, ERROR_INVALID_PARAMETER},
      {"data over the bound", EVENTLOG_ERROR_TYPE, 0, nullptr, 261992, data, RPC_S_INVALID_BOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(ReportEventW(source.get(), c.type, 0, 1, nullptr, c.count, c.dataSize, c.strings, c.rawData))
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_TRUE(ReportOne(source.get(), EVENTLOG_AUDIT_FAILURE, 1, longest));
  EXPECT_EQ(ReadAll().at(0).Strings.at(0).size(), 31839u);
}

TEST_F(EventSource, OtherKernelHandlesAreNotEventSources) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(ReportOne(event, EVENTLOG_ERROR_TYPE, 1, u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(event));
  EXPECT_TRUE(CloseHandle(event));
}

// Several processes reporting at once: every record arrives exactly once.
constexpr int kChildren = 4;
constexpr int kRecordsPerChild = 40;

TEST(EventSourceChild, DISABLED_ReportBatch) {
  const char* id = std::getenv("EVENTLOG_TEST_CHILD");
  ASSERT_NE(id, nullptr);
  Source source(u"Child Source");
  ASSERT_NE(source.get(), nullptr);
  for (int j = 0; j < kRecordsPerChild; ++j) {
    const std::string text = std::string("child ") + id + " record " + std::to_string(j);
    ASSERT_TRUE(ReportOne(source.get(), EVENTLOG_INFORMATION_TYPE, 100, std::u16string(text.begin(), text.end())));
  }
}

TEST_F(EventSource, SeveralProcessesReportingAtOnceLoseNothing) {
  std::vector<std::unique_ptr<testsupport::ChildProgram>> children;
  for (int i = 0; i < kChildren; ++i) {
    testsupport::ScopedEnv id("EVENTLOG_TEST_CHILD", std::to_string(i));
    children.push_back(std::make_unique<testsupport::ChildProgram>(std::vector<std::string>{
        testsupport::SelfPath(), "--gtest_filter=EventSourceChild.DISABLED_ReportBatch",
        "--gtest_also_run_disabled_tests"}));
    ASSERT_TRUE(children.back()->Started());
  }
  for (auto& child : children) {
    child->ReadAll(std::chrono::seconds(60));
    EXPECT_EQ(child->Wait(std::chrono::seconds(60)), 0);
  }
  std::map<std::string, int> seen;
  const auto records = ReadAll();
  for (const auto& r : records) {
    ASSERT_EQ(r.Strings.size(), 1u);
    ++seen[std::string(r.Strings[0].begin(), r.Strings[0].end())];
  }
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kChildren * kRecordsPerChild));
  for (int i = 0; i < kChildren; ++i) {
    for (int j = 0; j < kRecordsPerChild; ++j) {
      EXPECT_EQ(seen["child " + std::to_string(i) + " record " + std::to_string(j)], 1) << i << " " << j;
    }
  }
}

}  // namespace
