// Openers racing for one file: the sharing check and the claim are one step, so exactly one of
// several exclusive openers gets in.
#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "fs_test_util.h"

namespace {

TEST(SharingRace, ExactlyOneOfConcurrentExclusiveOpenersWins) {
  testsupport::TempDir tmp;
  const std::u16string path = fstest::WinPath(tmp.path() / "contended");
  constexpr int kThreads = 8;
  for (int round = 0; round < 10; ++round) {
    std::latch start(kThreads), attempted(kThreads);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        fstest::Handle h =
            fstest::Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);  // no shared write
        if (h.valid()) winners.fetch_add(1);
        attempted.arrive_and_wait();  // the winner holds its handle until everyone has tried
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1) << "round " << round;
  }
}

}  // namespace
