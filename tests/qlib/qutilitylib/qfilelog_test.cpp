// The file log sink: the line format, the file's encoding, rotation at the size limit, and what
// becomes of a line when the file cannot be rotated or written.
#include "qlib/qutilitylib/qfilelog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "logsinks_test_support.h"
#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qhandle.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::LogFile;
using logsinkstest::MakeConfig;
using logsinkstest::ReadLogFile;
using logsinkstest::Widen;

const char kLogFailure[] = "Error in logging function CQFileLog::Log : \n";
// A line as Log writes it, its time and thread being the machine's.
const std::regex kLinePattern(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.0\d{3}\t([A-Z]+)\t(\d+)\t(.*))");

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct FormatCase {
  const char* what;
  SYSTEMTIME time;
  DWORD thread;
  int level;
  LPCWSTR message;
  LPCWSTR line;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class FileLogFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FileLogFormat, LineHasDateTimeLevelThreadAndMessageSeparatedByTabs) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(CQFileLog::FormatLine(c.time, c.thread, c.level, c.message), CQWString(c.line));
}

// SYSTEMTIME: year, month, day of week, day, hour, minute, second, milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Lines, FileLogFormat,
    ::testing::Values(
        FormatCase{"MillisecondsWithFourDigits", {2012, 10, 5, 12, 9, 5, 7, 42}, 4660, QLOG_WARNING, _T("Started"),
                   _T("2012-10-12\t09:05:07.0042\tWARNING\t4660\tStarted\n")},
        FormatCase{"LastMillisecondOfTheYear", {1999, 12, 5, 31, 23, 59, 59, 999}, 1, QLOG_ERROR, _T("x"),
                   _T("1999-12-31\t23:59:59.0999\tERROR\t1\tx\n")},
        FormatCase{"PercentSignsAreText", {2024, 2, 4, 29, 0, 0, 0, 0}, 7, QLOG_INFO, _T("100%s %d"),
                   _T("2024-02-29\t00:00:00.0000\tINFO\t7\t100%s %d\n")},
        FormatCase{"LevelNames", {2024, 1, 1, 1, 1, 1, 1, 1}, 4294967295u, QLOG_STACKTRACE, _T(""),
                   _T("2024-01-01\t01:01:01.0001\tSTACKTRACE\t4294967295\t\n")},
        FormatCase{"NoneAndDebug", {2024, 1, 1, 1, 1, 1, 1, 1}, 2, QLOG_NONE, _T("n"),
                   _T("2024-01-01\t01:01:01.0001\tNONE\t2\tn\n")},
        FormatCase{"Debug", {2024, 1, 1, 1, 1, 1, 1, 1}, 2, QLOG_DEBUG, _T("d"),
                   _T("2024-01-01\t01:01:01.0001\tDEBUG\t2\td\n")}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FileLogRotationName, OldGoesBetweenNameAndExtension) {
  const std::vector<std::pair<CQWString, CQWString>> cases = {
      {_T("C:\\Logs\\app.log"), _T("C:\\Logs\\app_old.log")},
      {_T("C:\\Logs\\app"), _T("C:\\Logs\\app_old")},
      {_T("/var/log/app.tar.log"), _T("/var/log/app.tar_old.log")},
      {_T("C:\\Logs.d\\app"), _T("C:\\Logs.d\\app_old")},
      {_T("app.log"), _T("app_old.log")},
  };
  for (const auto& [path, old] : cases) EXPECT_EQ(CQFileLog::GetRotationName(path), old) << logsinkstest::Narrow(path);
}

// A state root and a directory of its own for the log file.
class FileLogTest : public testsupport::StateTest {
 protected:
  // A sink writing `name` in the test's directory with threshold 5.
  void Start(int nFileMaxSize = CQLogConfig::kDefaultFileMaxSize, const char* name = "app.log") {
    m_file = m_dir.path() / name;
    m_old = m_file.parent_path() / (m_file.stem().string() + "_old" + m_file.extension().string());
    m_strFile = Widen(m_file.string());
    m_mutexName.emplace(m_strFile);
    m_sink.SetConfig(MakeConfig(2, 5, m_strFile, nFileMaxSize));
    m_sink.Init();
  }
  void WriteBytes(const std::filesystem::path& file, const std::string& bytes) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A file of exactly cbSize bytes that begins like a log file.
  void FillFile(size_t cbSize) const { WriteBytes(m_file, "\xFF\xFE" + std::string(cbSize - 2, 'A')); }
  // The message of each line, checking that every line is one the sink wrote.
  static std::vector<std::string> Messages(const LogFile& log) {
    std::vector<std::string> messages;
    for (const std::string& line : log.lines) {
      std::smatch match;
      if (std::regex_match(line, match, kLinePattern)) {
        messages.push_back(match[3]);
      } else {
        messages.push_back("<no timestamp> " + line);
      }
    }
    return messages;
  }

  testsupport::TempDir m_dir{"qfilelog-test"};
  std::filesystem::path m_file, m_old;
  CQWString m_strFile;
  std::optional<logsinkstest::ScopedFileMutexName> m_mutexName;
  CQFileLog m_sink;
};

TEST_F(FileLogTest, LineIsWrittenWithTheCallersThreadAndLevel) {
  Start();
  m_sink.Log(QLOG_WARNING, _T("Started"), false);

  const LogFile log = ReadLogFile(m_file);
  EXPECT_TRUE(log.bom);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.rest, "");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log.lines[0], match, kLinePattern)) << log.lines[0];
  EXPECT_EQ(match[1], "WARNING");
  EXPECT_EQ(match[2], std::to_string(GetCurrentThreadId()));
  EXPECT_EQ(match[3], "Started");
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(FileLogTest, LineBreaksOfTheMessageContinueOnLinesWithoutTimestamp) {
  Start();
  m_sink.Log(QLOG_INFO, _T("a\nb"), false);
  m_sink.Log(QLOG_INFO, _T("c\r\nd\re\n"), false);

  const LogFile log = ReadLogFile(m_file);
  EXPECT_EQ(Messages(log), (std::vector<std::string>{"a", "<no timestamp> b", "c", "<no timestamp> d",
                                                     "<no timestamp> e", "<no timestamp> "}));
  EXPECT_EQ(log.rest, "");
}

TEST_F(FileLogTest, ByteOrderMarkOnlyAtTheStartOfANewFile) {
  Start();
  m_sink.Log(QLOG_INFO, _T("one"), false);
  m_sink.Log(QLOG_INFO, _T("two"), false);

  const std::string bytes = testsupport::ReadFileBytes(m_file);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Count(bytes, "\xFF\xFE"), 1u);
  EXPECT_EQ(Messages(ReadLogFile(m_file)), (std::vector<std::string>{"one", "two"}));
}

TEST_F(FileLogTest, ThresholdDecidesAndForceOverridesIt) {
  Start();
  m_sink.SetConfig(MakeConfig(2, QLOG_WARNING, m_strFile));
  m_sink.Log(QLOG_INFO, _T("dropped"), false);
  m_sink.Log(QLOG_INFO, _T("forced"), true);
  m_sink.Log(QLOG_WARNING, _T("kept"), false);
  m_sink.SetConfig(MakeConfig(2, QLOG_NONE, m_strFile));
  m_sink.Log(QLOG_NONE, _T("none records nothing"), false);

  EXPECT_EQ(Messages(ReadLogFile(m_file)), (std::vector<std::string>{"forced", "kept"}));
}

TEST_F(FileLogTest, EmptyPathWritesNothingAndOnlyAForcedLineReportsTheFailedWrite) {
  Start();
  m_sink.SetConfig(MakeConfig(2, 5));
  m_sink.Log(QLOG_ERROR, _T("nowhere"), false);
  EXPECT_EQ(DebugOutput(), "") << "without a path the threshold is never met";

  m_sink.Log(QLOG_ERROR, _T("nowhere"), true);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
  const std::string output = DebugOutput();
  EXPECT_EQ(output.rfind(kLogFailure, 0), 0u) << output;
  EXPECT_EQ(Count(output, kLogFailure), 1u) << output;
}

struct RotationCase {
  const char* what;
  int limit;              // FileMaxSize as the signed field holds it
  long long sizeBefore;   // -1: no file
  bool rotates;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.what; }

class FileLogRotation : public FileLogTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(FileLogRotation, FileIsMovedToTheOldNameOnlyWhenOverTheLimit) {
  const RotationCase& c = GetParam();
  Start(c.limit);
  WriteBytes(m_old, "previous generation");
  if (c.sizeBefore >= 0) FillFile(static_cast<size_t>(c.sizeBefore));
  const std::string before = testsupport::ReadFileBytes(m_file);

  m_sink.Log(QLOG_ERROR, _T("next"), false);

  const LogFile log = ReadLogFile(m_file);
  if (c.rotates) {
    EXPECT_EQ(testsupport::ReadFileBytes(m_old), before);
    EXPECT_TRUE(log.bom);
    EXPECT_EQ(Messages(log), std::vector<std::string>{"next"});
  } else {
    EXPECT_EQ(testsupport::ReadFileBytes(m_old), "previous generation");
    // The line is appended after what the file held, with a mark only when it held nothing.
    const std::string after = testsupport::ReadFileBytes(m_file);
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);
    const LogFile appended = logsinkstest::ParseLogBytes(after.substr(before.size()));
    EXPECT_EQ(appended.bom, before.empty());
    EXPECT_EQ(Messages(appended), std::vector<std::string>{"next"});
    EXPECT_EQ(appended.rest, "");
  }
  EXPECT_EQ(DebugOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileLogRotation,
    ::testing::Values(RotationCase{"ExactlyAtTheLimitStays", 1048576, 1048576, false},
                      RotationCase{"OneByteOverTheLimitRotates", 1048576, 1048577, true},
                      RotationCase{"NoFileNoRotation", 1048576, -1, false},
                      RotationCase{"LimitZeroRotatesAnyNonEmptyFile", 0, 2, true},
                      RotationCase{"LimitZeroWithoutFileStartsOne", 0, -1, false},
                      RotationCase{"HighBitLimitIsLargeNotNegative", static_cast<int>(0x80000000u), 1048577, false},
                      RotationCase{"AllOnesLimitIsLargeNotNegative", -1, 4096, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FileLogTest, LimitWithTheHighBitSetKeepsEveryLine) {
  Start(static_cast<int>(0x80000000u));
  for (const LPCWSTR message : {_T("one"), _T("two"), _T("three")}) m_sink.Log(QLOG_INFO, message, false);

  EXPECT_EQ(Messages(ReadLogFile(m_file)), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(std::filesystem::exists(m_old));
}

TEST_F(FileLogTest, RefusedRotationIsReportedAndTheLineStillAppended) {
  Start(16);
  m_sink.Log(QLOG_INFO, _T("first"), false);
  {
    // Another program reads the file and does not let it be renamed or deleted.
    const CQHandle hReader(CreateFileW(m_strFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(hReader);
    m_sink.Log(QLOG_INFO, _T("second"), false);
    m_sink.Log(QLOG_INFO, _T("third"), false);
  }
  EXPECT_EQ(Count(DebugOutput(), kLogFailure), 2u) << DebugOutput();
  EXPECT_EQ(Messages(ReadLogFile(m_file)), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(std::filesystem::exists(m_old));

  // Let go of, the file rotates again.
  m_sink.Log(QLOG_INFO, _T("fourth"), false);
  EXPECT_EQ(Messages(ReadLogFile(m_old)), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(Messages(ReadLogFile(m_file)), std::vector<std::string>{"fourth"});
}

TEST_F(FileLogTest, UnwritablePathCostsOneDebuggerOutputPerCallAndNothingElse) {
  // The directory of the log file would be below a regular file.
  WriteBytes(m_dir.path() / "plain", "x");
  Start(CQLogConfig::kDefaultFileMaxSize, "plain/sub/app.log");

  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(m_sink.Log(QLOG_ERROR, _T("lost"), false));

  EXPECT_EQ(Count(DebugOutput(), kLogFailure), 3u) << DebugOutput();
  EXPECT_EQ(testsupport::ReadFileBytes(m_dir.path() / "plain"), "x");
}

TEST_F(FileLogTest, MissingDirectoriesAreCreated) {
  Start(CQLogConfig::kDefaultFileMaxSize, "a/b/app.log");
  m_sink.Log(QLOG_INFO, _T("deep"), false);
  EXPECT_EQ(Messages(ReadLogFile(m_file)), std::vector<std::string>{"deep"});
}

TEST_F(FileLogTest, DebuggingLevelFollowsTheFileThresholdWithOrWithoutPath) {
  for (const auto& [threshold, file, debugging] :
       std::vector<std::tuple<int, LPCWSTR, bool>>{{3, _T("x.log"), false}, {4, _T(""), true}, {5, _T("x.log"), true}}) {
    CQFileLog sink;
    sink.SetConfig(MakeConfig(2, threshold, file));
    EXPECT_EQ(sink.IsDebuggingLevel(), debugging) << threshold;
  }
}

}  // namespace
