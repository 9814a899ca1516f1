// The logging object with its own sinks: a line logged through the facade reaches the event log
// and the log file, as the registry configures them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "logsinks_test_support.h"
#include "qcompat/eventlog/internal/description.h"
#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qloggingtest.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::Widen;
using qcompat::eventlog::EventRecord;

const WCHAR kConfigKey[] = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Quorin K Platform");

class LoggingSinks : public testsupport::StateTest {
 protected:
  // The object's own sinks, and a configuration read anew by the next line.
  void SetUp() override { QLoggingSetSinksForTest(nullptr, nullptr); }
  void TearDown() override { QLoggingSetSinksForTest(nullptr, nullptr); }

  static std::vector<EventRecord> Records() {
    std::vector<EventRecord> records;
    qcompat::eventlog::RecordQuery query;
    query.SourceName = CQWString(_T("Quorin K Platform"));
    EXPECT_EQ(qcompat::eventlog::ReadEventRecords(query, records), static_cast<DWORD>(ERROR_SUCCESS));
    return records;
  }

  testsupport::TempDir m_tmp{"qlogging-sinks-tmp"};
  const testsupport::ScopedEnv m_tmpEnv{"TMP", m_tmp.str()};
  const std::filesystem::path m_file = m_tmp.path() / "logs" / "kevent.log";
  const logsinkstest::ScopedFileMutexName m_mutexName{Widen(m_tmp.str()) + _T("\\logs\\kevent.log")};
};

TEST_F(LoggingSinks, LineReachesTheEventLogAndTheFileAsConfigured) {
  CQRegistry::SetValue(kConfigKey, _T("FileLogLevel"), DWORD{QLOG_DEBUG});
  CQRegistry::SetValue(kConfigKey, _T("File"), _T("%TMP%\\logs\\kevent.log"));

  CQLogging::Log(QLOG_WARNING, _T("Disk %s is %d%% full.\n"), _T("C:"), 97);
  CQLogging::Log(QLOG_DEBUG, _T("Only the file records %s.\n"), _T("debugging"));

  const std::vector<EventRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].EventType, EVENTLOG_WARNING_TYPE);
  const qcompat::eventlog::EventDescription description = qcompat::eventlog::RenderDescription(records[0]);
  EXPECT_TRUE(description.FromMessageFile);
  EXPECT_EQ(CQWString(description.Text),
            CQWString(_T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nDisk C: is 97% full.\n\r\n")));

  const logsinkstest::LogFile log = logsinkstest::ReadLogFile(m_file);
  EXPECT_TRUE(log.bom);
  ASSERT_EQ(log.lines.size(), 4u);
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.0\d{3}\t(\w+)\t\d+\t(.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log.lines[0], match, stamp)) << log.lines[0];
  EXPECT_EQ(match[1], "WARNING");
  EXPECT_EQ(match[2], "Disk C: is 97% full.");
  EXPECT_EQ(log.lines[1], "");  // the message's own line break
  ASSERT_TRUE(std::regex_match(log.lines[2], match, stamp)) << log.lines[2];
  EXPECT_EQ(match[1], "DEBUG");
  EXPECT_EQ(match[2], "Only the file records debugging.");
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(LoggingSinks, DefaultConfigurationSendsWarningsToTheEventLogOnly) {
  CQLogging::Log(QLOG_WARNING, _T("warned\n"));
  CQLogging::Log(QLOG_INFO, _T("not recorded\n"));
  CQLogging::Log(CQLogLevel(QLOG_INFO, true), _T("forced\n"));

  const std::vector<EventRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].EventType, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[1].EventType, EVENTLOG_INFORMATION_TYPE);
  EXPECT_NE(CQWString(records[1].Strings.at(0)).find(_T("forced")), CQWString::npos);
  EXPECT_FALSE(std::filesystem::exists(m_file));
  EXPECT_TRUE(std::filesystem::exists(m_tmp.path() / "QEventMessages.dll"));
}

}  // namespace
