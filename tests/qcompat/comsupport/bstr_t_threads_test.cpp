#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qcompat/comsupport/comsupport.h"

namespace {

TEST(BstrTThreads, CopiesOnManyThreadsShareSafely) {
  const _bstr_t original(u"shared between threads");
  std::vector<std::thread> threads;
  std::vector<std::string> narrow(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        _bstr_t copy(original);
        _bstr_t again = copy;
        narrow[t] = static_cast<const char*>(again);  // the narrow form is made once, by whichever comes first
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& text : narrow) EXPECT_EQ(text, "shared between threads");
  EXPECT_TRUE(original == u"shared between threads");
}

}  // namespace
