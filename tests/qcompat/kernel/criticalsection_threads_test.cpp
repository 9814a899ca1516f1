// Critical sections between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qcompat/kernel/kernel.h"

namespace {

class CriticalSectionTest : public ::testing::Test {
 protected:
  CriticalSectionTest() { EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&cs_, 0)); }
  ~CriticalSectionTest() override { DeleteCriticalSection(&cs_); }
  CRITICAL_SECTION cs_;
};

}  // namespace

TEST_F(CriticalSectionTest, OwnerReentersAndOthersWaitUntilEveryEntryIsLeft) {
  EnterCriticalSection(&cs_);
  EXPECT_TRUE(TryEnterCriticalSection(&cs_));  // recursive for the owner
  auto other_can_enter = [&] {
    bool entered = false;
    std::thread([&] {
      entered = TryEnterCriticalSection(&cs_);
      if (entered) LeaveCriticalSection(&cs_);
    }).join();
    return entered;
  };
  EXPECT_FALSE(other_can_enter());
  LeaveCriticalSection(&cs_);
  EXPECT_FALSE(other_can_enter());  // still entered once
  LeaveCriticalSection(&cs_);
  EXPECT_TRUE(other_can_enter());
}

TEST_F(CriticalSectionTest, ExcludesOtherThreads) {
  // A counter updated in two steps: without exclusion, updates are lost (and TSan objects).
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EnterCriticalSection(&cs_);
        const long seen = counter;
        counter = seen + 1;
        LeaveCriticalSection(&cs_);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(CriticalSection, LivesByValueInTheCallersStorage) {
  // The platform's size on this 64-bit platform, so structures that embed one keep their layout.
  EXPECT_EQ(sizeof(CRITICAL_SECTION), 40u);
  struct Holder {
    int before;
    CRITICAL_SECTION cs;
    int after;
  } holder{1, {}, 2};
  InitializeCriticalSection(&holder.cs);
  EnterCriticalSection(&holder.cs);
  LeaveCriticalSection(&holder.cs);
  DeleteCriticalSection(&holder.cs);
  EXPECT_EQ(holder.before + holder.after, 3);
}
