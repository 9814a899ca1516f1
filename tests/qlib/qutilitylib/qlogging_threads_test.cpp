// The logging facade under many threads: the configuration is read once however many threads log
// their first lines at the same time, and every line arrives.
#include "qlib/qutilitylib/qlogging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "logging_sinks.h"

namespace {

using loggingtest::LoggingTest;

constexpr int kThreads = 16;

TEST_F(LoggingTest, ManyThreadsLoggingFirstLinesReadTheConfigurationOnce) {
  SetDword(_T("FileLogLevel"), 4);
  SetText(_T("File"), _T("/tmp/never-written.log"));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      if (i % 2) {
        CQLogging::Log(QLOG_WARNING, _T("thread %d\n"), i);
      } else {
        // A level query is a first call too.
        EXPECT_TRUE(CQLogging::IsDebuggingLevel());
        CQLogging::Log(QLOG_DEBUG, _T("thread %d\n"), i);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  for (const loggingtest::RecordingSink* sink : {&event, &file}) {
    EXPECT_EQ(sink->SetConfigs(), 1);
    EXPECT_EQ(sink->Inits(), 1);
  }
  // Warnings reach both sinks, debugging lines the file only.
  EXPECT_EQ(event.Lines().size(), static_cast<size_t>(kThreads / 2));
  std::set<CQWString> inFile;
  for (const loggingtest::Line& line : file.Lines()) inFile.insert(line.message);
  EXPECT_EQ(inFile.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(LoggingTest, NestedCallsOnOneThreadDoNotDivertOtherThreads) {
  // While one thread is inside a sink, another thread's line still reaches the sinks.
  std::atomic<bool> inside{false}, release{false};
  event.onLog = [&] {
    if (inside.exchange(true)) return;
    CQLogging::Log(QLOG_ERROR, _T("nested\n"));
    while (!release.load()) std::this_thread::yield();
  };
  std::thread first([] { CQLogging::Log(QLOG_ERROR, _T("first\n")); });
  while (!inside.load()) std::this_thread::yield();
  CQLogging::Log(QLOG_ERROR, _T("second\n"));
  release = true;
  first.join();

  std::set<CQWString> lines;
  for (const loggingtest::Line& line : event.Lines()) lines.insert(line.message);
  EXPECT_EQ(lines, (std::set<CQWString>{_T("first\n"), _T("second\n")}));
  EXPECT_EQ(DebugOutput(), "nested\n");
}

}  // namespace
