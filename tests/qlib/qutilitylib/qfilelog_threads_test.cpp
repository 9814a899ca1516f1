// Threads of one process sharing the file log sink, and with it the file's mutex, while the
// file rotates.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logsinks_test_support.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::LogFile;
using logsinkstest::Widen;

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 100;
const std::regex kLinePattern(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.0\d{3}\tINFO\t\d+\tthread (\d+) line (\d+) -{30}\|)");

class FileLogThreads : public testsupport::StateTest {
 protected:
  // (thread, line) of every line in the file, each checked whole.
  static std::vector<std::pair<int, int>> Lines(const std::filesystem::path& file) {
    const LogFile log = logsinkstest::ReadLogFile(file);
    EXPECT_EQ(log.rest, "");
    std::vector<std::pair<int, int>> ids;
    for (const std::string& line : log.lines) {
      std::smatch match;
      if (std::regex_match(line, match, kLinePattern)) {
        ids.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
      } else {
        ADD_FAILURE() << "torn line: " << line;
      }
    }
    return ids;
  }

  void LogFromThreads(CQFileLog& sink) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sink, t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          const std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                      std::string(30, '-') + "|";
          sink.Log(QLOG_INFO, Widen(message).c_str(), false);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  testsupport::TempDir m_dir{"qfilelog-threads"};
  const std::filesystem::path m_file = m_dir.path() / "threads.log";
  const logsinkstest::ScopedFileMutexName m_mutexName{Widen(m_file.string())};
};

TEST_F(FileLogThreads, EveryLineOfEveryThreadIsWrittenWholeAndOnce) {
  CQFileLog sink;
  sink.SetConfig(logsinkstest::MakeConfig(2, QLOG_INFO, Widen(m_file.string())));
  sink.Init();

  LogFromThreads(sink);

  const std::vector<std::pair<int, int>> lines = Lines(m_file);
  const std::set<std::pair<int, int>> distinct(lines.begin(), lines.end());
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
  EXPECT_EQ(distinct.size(), lines.size());
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(FileLogThreads, RotationUnderManyThreadsKeepsLinesWholeAndInOrder) {
  CQFileLog sink;
  sink.SetConfig(logsinkstest::MakeConfig(2, QLOG_INFO, Widen(m_file.string()), 2048));
  sink.Init();

  LogFromThreads(sink);

  std::map<int, int> last;
  for (const auto& path : {m_dir.path() / "threads_old.log", m_file}) {
    for (const auto& [thread, line] : Lines(path)) {
      if (last.count(thread)) {
        EXPECT_LT(last[thread], line) << "thread " << thread;
      }
      last[thread] = line;
    }
  }
  EXPECT_EQ(DebugOutput(), "");
}

}  // namespace
