// The event log sink: which lines become events and of which type, the event text, and the
// resources it keeps for the event viewer (the source's registry values and the message file).
#include "qlib/qutilitylib/qeventlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logsinks_test_support.h"
#include "qcompat/eventlog/internal/description.h"
#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "qlib/qutilitylib/qeventmessagefile.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/other_account.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::MakeConfig;
using qcompat::eventlog::EventRecord;

const WCHAR kSourceKey[] =
    _T("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\Application\\Quorin K Platform");
const char kResourcesFailed[] = "CQEventLog: Failed to create event source file and registry resources";

std::string ImageBytes() {
  return std::string(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize);
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A state root of its own and a temporary directory of its own for the message file.
class EventLogTest : public testsupport::StateTest {
 protected:
  std::vector<EventRecord> Records() const {
    std::vector<EventRecord> records;
    qcompat::eventlog::RecordQuery query;
    query.SourceName = CQWString(CQLogConfig::kDefaultApplicationName);
    EXPECT_EQ(qcompat::eventlog::ReadEventRecords(query, records), static_cast<DWORD>(ERROR_SUCCESS));
    return records;
  }
  std::filesystem::path MessageFile() const { return m_tmp.path() / "QEventMessages.dll"; }
  // Everything in the temporary directory, to see that nothing is left half-written.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_tmp.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testsupport::TempDir m_tmp{"qeventlog-tmp"};
  testsupport::ScopedEnv m_tmpEnv{"TMP", m_tmp.str()};
};

struct RouteCase {
  const char* what;
  int threshold;
  int level;
  bool force;
  bool reported;
  WORD type;  // when reported
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.what; }

class EventLogRoute : public EventLogTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(EventLogRoute, LevelAndThresholdDecideWhetherAndAsWhatTheLineIsReported) {
  const RouteCase& c = GetParam();
  CQEventLog sink;
  sink.SetConfig(MakeConfig(c.threshold, 0));
  sink.Init();

  sink.Log(c.level, _T("the line\n"), c.force);

  const std::vector<EventRecord> records = Records();
  if (!c.reported) {
    EXPECT_TRUE(records.empty());
    return;
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].EventType, c.type);
  EXPECT_EQ(records[0].EventID, 1u);
  EXPECT_EQ(records[0].EventCategory, 0);
  EXPECT_EQ(DebugOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Levels, EventLogRoute,
    ::testing::Values(
        RouteCase{"ErrorIsAnErrorEvent", 5, QLOG_ERROR, false, true, EVENTLOG_ERROR_TYPE},
        RouteCase{"WarningIsAWarningEvent", 5, QLOG_WARNING, false, true, EVENTLOG_WARNING_TYPE},
        RouteCase{"InfoIsAnInformationEvent", 5, QLOG_INFO, false, true, EVENTLOG_INFORMATION_TYPE},
        RouteCase{"StacktraceIsAnInformationEvent", 5, QLOG_STACKTRACE, false, true, EVENTLOG_INFORMATION_TYPE},
        RouteCase{"ForcedNoneIsAnInformationEvent", 2, QLOG_NONE, true, true, EVENTLOG_INFORMATION_TYPE},
        RouteCase{"DefaultThresholdDropsInfo", 2, QLOG_INFO, false, false, 0},
        RouteCase{"DefaultThresholdReportsForcedInfo", 2, QLOG_INFO, true, true, EVENTLOG_INFORMATION_TYPE},
        RouteCase{"DefaultThresholdDropsDebug", 2, QLOG_DEBUG, false, false, 0},
        RouteCase{"ThresholdNoneRecordsNotEvenAnError", 0, QLOG_ERROR, false, false, 0},
        RouteCase{"ThresholdNoneReportsAForcedError", 0, QLOG_ERROR, true, true, EVENTLOG_ERROR_TYPE}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EventLogTest, EventTextNamesApplicationVersionAndLibraryBeforeTheMessage) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));
  sink.Init();

  sink.Log(QLOG_WARNING, _T("FlushEvents timed out.\n"), false);

  const std::vector<EventRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].Strings.size(), 1u);
  EXPECT_EQ(CQWString(records[0].Strings[0]),
            CQWString(_T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nFlushEvents timed out.\n")));
  EXPECT_EQ(CQWString(records[0].SourceName), CQWString(_T("Quorin K Platform")));
  EXPECT_EQ(CQWString(records[0].LogName), CQWString(_T("Application")));
}

TEST_F(EventLogTest, ForcedLineWithoutEventSourceReportsTheInvalidHandleToTheDebuggerOutput) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));  // no Init: no event source

  sink.Log(QLOG_INFO, _T("lost\n"), true);

  EXPECT_EQ(DebugOutput(), "ReportEvent failed, error: 6");
  EXPECT_TRUE(Records().empty());
}

TEST_F(EventLogTest, UnforcedLineWithoutEventSourceIsDroppedQuietly) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(5, 0));

  sink.Log(QLOG_ERROR, _T("dropped\n"), false);

  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(EventLogTest, DebuggingLevelFollowsTheEventLogThreshold) {
  for (const auto& [threshold, debugging] : std::vector<std::pair<int, bool>>{{3, false}, {4, true}, {7, true}}) {
    CQEventLog sink;
    sink.SetConfig(MakeConfig(threshold, 5));
    EXPECT_EQ(sink.IsDebuggingLevel(), debugging) << threshold;
  }
}

TEST_F(EventLogTest, InitRegistersTheSourceAndWritesTheMessageFile) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));
  sink.Init();

  EXPECT_EQ(testsupport::ReadFileBytes(MessageFile()), ImageBytes());
  EXPECT_EQ(CQRegistry::GetStringValue(kSourceKey, _T("EventMessageFile")), CQEventLog::GetMessageFilePath());
  EXPECT_EQ(CQRegistry::GetDWORDValue(kSourceKey, _T("TypesSupported"), 0), 7u);
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"QEventMessages.dll"});
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(EventLogTest, ReportedEventRendersThroughTheMessageFileAsItsText) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));
  sink.Init();
  sink.Log(QLOG_ERROR, _T("Disk full.\n"), false);

  const std::vector<EventRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const qcompat::eventlog::EventDescription description = qcompat::eventlog::RenderDescription(records[0]);
  EXPECT_TRUE(description.FromMessageFile) << logsinkstest::Narrow(CQWString(description.Problem));
  EXPECT_EQ(CQWString(description.Text), CQWString(_T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nDisk full.\n\r\n")));
}

TEST_F(EventLogTest, IdenticalMessageFileIsKeptAndRegistryValuesAreWrittenOnEveryInit) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));
  sink.Init();
  // Marks the file: an old time and a second name for the same inode, both lost if it is rewritten.
  const auto oldTime = std::filesystem::last_write_time(MessageFile()) - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(MessageFile(), oldTime);
  const testsupport::TempDir linkDir("qeventlog-link");
  std::filesystem::create_hard_link(MessageFile(), linkDir.path() / "same");
  CQRegistry::SetValue(kSourceKey, _T("EventMessageFile"), _T("elsewhere.dll"));
  CQRegistry::SetValue(kSourceKey, _T("TypesSupported"), DWORD{1});

  sink.Init();

  EXPECT_EQ(std::filesystem::last_write_time(MessageFile()), oldTime);
  EXPECT_TRUE(std::filesystem::equivalent(MessageFile(), linkDir.path() / "same"));
  EXPECT_EQ(CQRegistry::GetStringValue(kSourceKey, _T("EventMessageFile")), CQEventLog::GetMessageFilePath());
  EXPECT_EQ(CQRegistry::GetDWORDValue(kSourceKey, _T("TypesSupported"), 0), 7u);
}

struct ForeignFileCase {
  const char* what;
  std::string bytes;
};

void PrintTo(const ForeignFileCase& c, std::ostream* os) { *os << c.what; }

class EventLogForeignMessageFile : public EventLogTest, public ::testing::WithParamInterface<ForeignFileCase> {};

TEST_P(EventLogForeignMessageFile, IsReplacedByTheImage) {
  WriteBytes(MessageFile(), GetParam().bytes);
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));

  sink.Init();

  EXPECT_EQ(testsupport::ReadFileBytes(MessageFile()), ImageBytes());
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"QEventMessages.dll"});
  EXPECT_EQ(DebugOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Contents, EventLogForeignMessageFile,
    ::testing::Values(ForeignFileCase{"Empty", ""}, ForeignFileCase{"TruncatedImage", ImageBytes().substr(0, 1000)},
                      ForeignFileCase{"ImageWithTrailingBytes", ImageBytes() + "MZ"},
                      ForeignFileCase{"OneByteChanged", [] {
                                        std::string bytes = ImageBytes();
                                        bytes[bytes.size() / 2] ^= 0x01;
                                        return bytes;
                                      }()}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EventLogTest, MessageFileOfAnotherAccountIsRewrittenAsThisAccountsOwn) {
  KEVENT_SKIP_UNLESS_ROOT();
  // The right bytes, but its owner could rewrite them whenever it likes.
  WriteBytes(MessageFile(), ImageBytes());
  ASSERT_EQ(::chown(MessageFile().c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0);
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));

  sink.Init();

  struct stat st {};
  ASSERT_EQ(::stat(MessageFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(testsupport::ReadFileBytes(MessageFile()), ImageBytes());
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"QEventMessages.dll"});
  EXPECT_EQ(DebugOutput(), "");
}

// Writes only half of what it is given, as a full disk would.
class ShortWritingEventLog : public CQEventLog {
 protected:
  int WriteMessageFileBytes(CQFile& file, const void* pBytes, int cbBytes) override {
    return file.WriteBytes(pBytes, cbBytes / 2);
  }
};

TEST_F(EventLogTest, ShortWriteLeavesNoMessageFileAndTheSinkStillReports) {
  for (const bool bForeignFileBefore : {false, true}) {
    SCOPED_TRACE(bForeignFileBefore ? "over a foreign file" : "no file before");
    if (bForeignFileBefore) WriteBytes(MessageFile(), "not a message file");
    ShortWritingEventLog sink;
    sink.SetConfig(MakeConfig(2, 0));

    sink.Init();

    EXPECT_TRUE(TempEntries().empty());
    EXPECT_NE(DebugOutput().find(kResourcesFailed), std::string::npos) << DebugOutput();
    const size_t nBefore = Records().size();
    sink.Log(QLOG_ERROR, _T("still reported\n"), false);
    EXPECT_EQ(Records().size(), nBefore + 1);
  }
}

TEST_F(EventLogTest, UnwritableTemporaryDirectoryIsOneDebuggerLineAndTheSinkStillReports) {
  // The temporary directory is a regular file: no message file can be made in it.
  const std::filesystem::path notADirectory = m_tmp.path() / "file";
  WriteBytes(notADirectory, "x");
  const testsupport::ScopedEnv tmp("TMP", notADirectory.string());
  CQEventLog sink;
  sink.SetConfig(MakeConfig(2, 0));

  sink.Init();
  sink.Log(QLOG_WARNING, _T("reported\n"), false);

  EXPECT_EQ(DebugOutput(), kResourcesFailed);
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(EventLogTest, EnsuringFileBytesRefusesAShortWriteWithoutLeavingAFile) {
  const CQWString strPath = logsinkstest::Widen(MessageFile().string());
  const BYTE bytes[] = {1, 2, 3, 4};
  const auto writeOne = [](CQFile& file, const void* pBytes, int) { return file.WriteBytes(pBytes, 1); };

  EXPECT_THROW(QEnsureFileBytes(strPath, bytes, sizeof(bytes), writeOne), CQException);
  EXPECT_TRUE(TempEntries().empty());

  QEnsureFileBytes(strPath, bytes, sizeof(bytes));
  EXPECT_TRUE(QFileHoldsBytes(strPath, bytes, sizeof(bytes)));
  EXPECT_EQ(TempEntries(), std::vector<std::string>{"QEventMessages.dll"});
}

}  // namespace
