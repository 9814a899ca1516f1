// Mutexes between threads: ownership, recursion, and abandonment by a thread that ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"

using kerneltest::FormSecurity;
using kerneltest::ObjectName;
using kerneltest::ScopedHandle;

namespace {

// What a wait from another thread answers.
DWORD WaitFromOtherThread(HANDLE mutex, DWORD milliseconds, bool release = true) {
  DWORD result = WAIT_FAILED;
  std::thread([&] {
    result = WaitForSingleObject(mutex, milliseconds);
    if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)) ReleaseMutex(mutex);
  }).join();
  return result;
}

struct MutexCase {
  const char* what;
  bool named;
  bool openToOthers;  // named with a null DACL: the form whose exclusion is a file lock
};
const MutexCase kMutexCases[] = {
    {"unnamed", false, false}, {"named", true, false}, {"named, open to others", true, true}};

}  // namespace

TEST(MutexBetweenThreads, OnlyTheOwnerMayReleaseIt) {
  for (const MutexCase& c : kMutexCases) {
    ObjectName name(c.what);
    FormSecurity security(c.openToOthers);
    ScopedHandle mutex(CreateMutexW(security.get(), TRUE, c.named ? name.w() : nullptr));
    ASSERT_TRUE(mutex);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
      released = ReleaseMutex(mutex.get());
      error = GetLastError();
    }).join();
    EXPECT_FALSE(released) << c.what;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER)) << c.what;
    EXPECT_TRUE(ReleaseMutex(mutex.get())) << c.what;
  }
}

TEST(MutexBetweenThreads, OtherThreadsWaitUntilEveryRecursiveHoldIsReleased) {
  for (const MutexCase& c : kMutexCases) {
    ObjectName name(c.what);
    FormSecurity security(c.openToOthers);
    ScopedHandle mutex(CreateMutexW(security.get(), FALSE, c.named ? name.w() : nullptr));
    ASSERT_TRUE(mutex);
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 20), static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0), WAIT_OBJECT_0) << c.what;
  }
}

TEST(MutexBetweenThreads, WaiterBlockedOnAHeldMutexGetsItWhenReleased) {
  for (const MutexCase& c : kMutexCases) {
    ObjectName name(c.what);
    FormSecurity security(c.openToOthers);
    ScopedHandle mutex(CreateMutexW(security.get(), TRUE, c.named ? name.w() : nullptr));
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] {
      result = WaitForSingleObject(mutex.get(), 10000);
      ReleaseMutex(mutex.get());
    });
    Sleep(20);
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0) << c.what;
  }
}

TEST(MutexBetweenThreads, ThreadEndingWhileOwningItLeavesItAbandoned) {
  for (const MutexCase& c : kMutexCases) {
    ObjectName name(c.what);
    FormSecurity security(c.openToOthers);
    ScopedHandle mutex(CreateMutexW(security.get(), FALSE, c.named ? name.w() : nullptr));
    ASSERT_TRUE(mutex);
    // Taken and never released: it goes with the thread.
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0, false), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 10000, false), WAIT_ABANDONED) << c.what;
    // That waiter ended holding it too; the next one is told again, then the mutex is sound.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_ABANDONED) << c.what;
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0), WAIT_OBJECT_0) << c.what;
  }
}

TEST(MutexBetweenThreads, AbandonedMutexIsReportedBeforeItsThreadHandleIsSignalled) {
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  auto routine = [](LPVOID parameter) -> DWORD {
    return WaitForSingleObject(static_cast<HANDLE>(parameter), 0);
  };
  ScopedHandle thread(CreateThread(nullptr, 0, routine, mutex.get(), 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

// A thread that used a handle last and waits for it again after another thread closed it is
// told the handle is invalid; the mutex itself stays with its other handles.
TEST(MutexBetweenThreads, HandleClosedByAnotherThreadIsInvalidToTheThreadThatUsedItLast) {
  for (const MutexCase& c : kMutexCases) {
    SCOPED_TRACE(c.what);
    ObjectName name(c.what);
    FormSecurity security(c.openToOthers);
    const HANDLE mutex = CreateMutexW(security.get(), FALSE, c.named ? name.w() : nullptr);
    ASSERT_TRUE(mutex);
    ScopedHandle other(c.named ? OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.w()) : nullptr);
    std::atomic<int> step{0};
    DWORD waited = 0, waitedAfter = 0, waitError = 0, releaseError = 0;
    BOOL released = FALSE, releasedAfter = TRUE;
    std::thread user([&] {
      waited = WaitForSingleObject(mutex, 0);
      released = ReleaseMutex(mutex);
      step.store(1);
      while (step.load() != 2) std::this_thread::yield();
      waitedAfter = WaitForSingleObject(mutex, 0);
      waitError = GetLastError();
      releasedAfter = ReleaseMutex(mutex);
      releaseError = GetLastError();
    });
    while (step.load() != 1) std::this_thread::yield();
    ASSERT_TRUE(CloseHandle(mutex));
    step.store(2);
    user.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_TRUE(released);
    EXPECT_EQ(waitedAfter, WAIT_FAILED);
    EXPECT_EQ(waitError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(releasedAfter);
    EXPECT_EQ(releaseError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    if (c.named) {
      EXPECT_EQ(WaitFromOtherThread(other.get(), 0), WAIT_OBJECT_0);
    }
  }
}

TEST(MutexBetweenThreads, WaitForAllTakesAMutexAndAnEventTogether) {
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[] = {mutex.get(), event.get()};
  std::atomic<DWORD> result{WAIT_FAILED};
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  std::thread waiter([&] {
    result = WaitForMultipleObjects(2, both, TRUE, 10000);
    ReleaseMutex(mutex.get());
  });
  SetEvent(event.get());  // the event alone does not satisfy the wait: the mutex is held
  Sleep(20);
  EXPECT_EQ(result.load(), WAIT_FAILED);
  ReleaseMutex(mutex.get());
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // consumed
}
