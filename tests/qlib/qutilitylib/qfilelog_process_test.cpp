// Several processes logging to one file at once. The writers are this test program again, each
// running only FileLogWriter.DISABLED_Run, which logs what the environment tells it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "logsinks_test_support.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "support/child_program.h"
#include "support/kernel_object_cleanup.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::LogFile;
using logsinkstest::ReadLogFile;
using logsinkstest::Widen;

const char kFile[] = "QFILELOG_TEST_FILE";
const char kLimit[] = "QFILELOG_TEST_LIMIT";
const char kWriter[] = "QFILELOG_TEST_WRITER";
const char kLines[] = "QFILELOG_TEST_LINES";
const char kStart[] = "QFILELOG_TEST_START";  // kernel name of the event all writers start on
constexpr DWORD kBound = 10000;
constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 200;

// A message that is long enough to be torn if two writers interleaved, and says who wrote it.
std::string Message(int nWriter, int nLine) {
  return "writer " + std::to_string(nWriter) + " line " + std::to_string(nLine) + " " + std::string(40, 'x') + " end";
}
const std::regex kLinePattern(
    R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.0\d{3}\tINFO\t\d+\twriter (\d+) line (\d+) x{40} end)");

std::string Environment(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue ? pszValue : "";
}

TEST(FileLogWriter, DISABLED_Run) {
  const HANDLE hStart = OpenEventW(SYNCHRONIZE, FALSE, Widen(Environment(kStart)).c_str());
  ASSERT_NE(hStart, nullptr);
  CQFileLog sink;
  sink.SetConfig(logsinkstest::MakeConfig(2, QLOG_INFO, Widen(Environment(kFile)), std::stoi(Environment(kLimit))));
  sink.Init();
  EXPECT_EQ(WaitForSingleObject(hStart, kBound), WAIT_OBJECT_0);
  CloseHandle(hStart);
  const int nWriter = std::stoi(Environment(kWriter));
  const int nLines = std::stoi(Environment(kLines));
  for (int i = 0; i < nLines; ++i) sink.Log(QLOG_INFO, Widen(Message(nWriter, i)).c_str(), false);
}

class FileLogProcesses : public testsupport::StateTest {
 protected:
  // Runs the writers at once against a file with the given limit, each to its end.
  void RunWriters(int nLimit) {
    std::vector<std::unique_ptr<testsupport::ChildProgram>> children;
    {
      const testsupport::ScopedEnv file(kFile, m_file.string());
      const testsupport::ScopedEnv limit(kLimit, std::to_string(nLimit));
      const testsupport::ScopedEnv lines(kLines, std::to_string(kLinesPerWriter));
      const testsupport::ScopedEnv start(kStart, logsinkstest::Narrow(m_startName));
      for (int n = 0; n < kWriters; ++n) {
        const testsupport::ScopedEnv writer(kWriter, std::to_string(n));
        children.push_back(std::make_unique<testsupport::ChildProgram>(std::vector<std::string>{
            testsupport::SelfPath(), "--gtest_filter=FileLogWriter.DISABLED_Run", "--gtest_also_run_disabled_tests"}));
        ASSERT_TRUE(children.back()->Started());
      }
    }
    ASSERT_TRUE(SetEvent(m_hStart));
    for (auto& child : children) {
      const std::string& out = child->ReadAll(std::chrono::seconds(60));
      EXPECT_EQ(child->Wait(std::chrono::seconds(60)), 0) << out;
    }
  }

  // Every line of the file, each checked whole; (writer, line) of each.
  static std::vector<std::pair<int, int>> ParseWholeLines(const std::filesystem::path& file) {
    const LogFile log = ReadLogFile(file);
    EXPECT_TRUE(log.bom) << file;
    EXPECT_FALSE(log.oddLength) << file;
    EXPECT_EQ(log.rest, "") << file;
    std::vector<std::pair<int, int>> ids;
    for (const std::string& line : log.lines) {
      std::smatch match;
      if (!std::regex_match(line, match, kLinePattern)) {
        ADD_FAILURE() << "torn line in " << file << ": " << line;
        continue;
      }
      ids.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
    }
    return ids;
  }

  testsupport::TempDir m_dir{"qfilelog-process"};
  const std::filesystem::path m_file = m_dir.path() / "shared.log";
  const std::filesystem::path m_old = m_dir.path() / "shared_old.log";
  const logsinkstest::ScopedFileMutexName m_mutexName{Widen(m_file.string())};
  const CQWString m_startName = _T("Global\\qfilelog-test-start-") + Widen(m_dir.path().filename().string());
  const testsupport::ScopedKernelObjectName m_startCleanup{m_startName.c_str()};
  const HANDLE m_hStart = CreateEventW(nullptr, TRUE, FALSE, m_startName.c_str());

  ~FileLogProcesses() override { CloseHandle(m_hStart); }
};

TEST_F(FileLogProcesses, WithASmallLimitEveryLineInBothGenerationsIsWhole) {
  ASSERT_NE(m_hStart, nullptr);
  RunWriters(4096);

  const std::vector<std::pair<int, int>> current = ParseWholeLines(m_file);
  const std::vector<std::pair<int, int>> old = ParseWholeLines(m_old);
  EXPECT_FALSE(current.empty());
  EXPECT_FALSE(old.empty());
  // Each writer's lines stay in its own order across the two generations.
  std::map<int, int> lastLine;
  for (const auto* generation : {&old, &current}) {
    for (const auto& [writer, line] : *generation) {
      if (lastLine.count(writer)) {
        EXPECT_LT(lastLine[writer], line) << "writer " << writer;
      }
      lastLine[writer] = line;
    }
  }
}

TEST_F(FileLogProcesses, WithALargeLimitEveryLineOfEveryWriterIsThereOnce) {
  ASSERT_NE(m_hStart, nullptr);
  RunWriters(CQLogConfig::kDefaultFileMaxSize * 16);

  const std::vector<std::pair<int, int>> lines = ParseWholeLines(m_file);
  EXPECT_FALSE(std::filesystem::exists(m_old));
  const std::set<std::pair<int, int>> distinct(lines.begin(), lines.end());
  EXPECT_EQ(lines.size(), distinct.size());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kWriters * kLinesPerWriter));
  for (int n = 0; n < kWriters; ++n) {
    EXPECT_TRUE(distinct.count({n, 0}) && distinct.count({n, kLinesPerWriter - 1})) << "writer " << n;
  }
}

}  // namespace
