// Events and waits between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"

using kerneltest::ObjectName;
using kerneltest::ScopedHandle;

namespace {

// Threads that each wait once for `handle` (bounded) and count their successes.
struct Waiters {
  Waiters(HANDLE handle, int count) {
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([this, handle] {
        if (WaitForSingleObject(handle, 10000) == WAIT_OBJECT_0) woken.fetch_add(1);
      });
    }
  }
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
  // Waits (bounded) until at least `n` have been woken; the number woken.
  int AwaitWoken(int n) {
    for (int i = 0; i < 10000 && woken.load() < n; ++i) Sleep(1);
    return woken.load();
  }
  std::vector<std::thread> threads;
  std::atomic<int> woken{0};
};

}  // namespace

TEST(EventBetweenThreads, SetReleasesOneWaiterOfAnAutoResetEventAndAllOfAManualOne) {
  struct Case {
    const char* what;
    BOOL manual;
    bool named;
  };
  const Case cases[] = {{"auto", FALSE, false}, {"manual", TRUE, false}, {"named-auto", FALSE, true}, {"named-manual", TRUE, true}};
  constexpr int kWaiters = 3;
  for (const Case& c : cases) {
    ObjectName name(c.what);
    ScopedHandle event(CreateEventW(nullptr, c.manual, FALSE, c.named ? name.w() : nullptr));
    ASSERT_TRUE(event);
    Waiters waiters(event.get(), kWaiters);
    Sleep(20);  // let them block; a waiter that arrives later finds the same state
    ASSERT_TRUE(SetEvent(event.get()));
    const int expected = c.manual ? kWaiters : 1;
    EXPECT_EQ(waiters.AwaitWoken(expected), expected) << c.what;
    Sleep(20);
    EXPECT_EQ(waiters.woken.load(), expected) << c.what << ": one set let too many through";
    // Each further set of an auto-reset event lets the next one through.
    for (int n = expected + 1; n <= kWaiters; ++n) {
      ASSERT_TRUE(SetEvent(event.get()));
      EXPECT_EQ(waiters.AwaitWoken(n), n) << c.what;
    }
  }
}

TEST(EventBetweenThreads, WaitForAnyWakesWhenOneOfItsObjectsIsSet) {
  ScopedHandle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    const HANDLE handles[] = {a.get(), b.get()};
    result = WaitForMultipleObjects(2, handles, FALSE, 10000);
  });
  Sleep(20);
  SetEvent(b.get());
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
}

TEST(EventBetweenThreads, ClosingAHandleWhileAnotherThreadWaitsOnItIsSafe) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, 50); });
  Sleep(10);
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_TRUE(result.load() == WAIT_TIMEOUT || result.load() == WAIT_FAILED);
}
