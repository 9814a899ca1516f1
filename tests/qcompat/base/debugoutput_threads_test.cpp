#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "debuglines.h"
#include "qcompat/base/base.h"
#include "support/temp_state.h"

namespace {

class DebugOutputThreads : public testsupport::StateTest {};

TEST_F(DebugOutputThreads, TextsOfConcurrentThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kTexts; ++n) {
        const std::string line = debuglines::Line(t, n);
        if (n % 2) {
          OutputDebugStringA(line.c_str());
        } else {
          const std::u16string wide(line.begin(), line.end());  // ASCII
          OutputDebugStringW(wide.c_str());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  debuglines::ExpectWholeTexts(DebugOutput(), kThreads, kTexts);
}

TEST_F(DebugOutputThreads, EachThreadKeepsItsOwnLastError) {
  std::vector<std::thread> threads;
  std::vector<DWORD> seen(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &seen] {
      SetLastError(static_cast<DWORD>(100 + t));
      for (int n = 0; n < 50; ++n) OutputDebugStringA("x\n");
      seen[static_cast<size_t>(t)] = GetLastError();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], static_cast<DWORD>(100 + t));
}

}  // namespace
