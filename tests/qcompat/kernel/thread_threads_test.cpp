// Threads made by CreateThread: handles, exit codes, suspension, ids, priority, names, locale.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"

using kerneltest::ScopedHandle;

namespace {

// What a test thread sees of itself, and the event it waits for before it ends.
struct Probe {
  HANDLE go = nullptr;
  std::atomic<bool> ran{false};
  std::atomic<DWORD> id{0};
  std::atomic<long> kernel_id{0};
  std::atomic<int> priority{-100};
  std::atomic<LCID> locale{0};
  char name[16] = {};
};

DWORD WINAPI ProbeRoutine(LPVOID parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  probe->ran = true;
  probe->id = GetCurrentThreadId();
  probe->kernel_id = ::gettid();
  probe->locale = GetThreadLocale();
  if (probe->go) WaitForSingleObject(probe->go, 10000);
  probe->priority = GetThreadPriority(GetCurrentThread());
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  return 42;
}

}  // namespace

TEST(CreateThread, HandleIsSignalledAtExitWithTheRoutinesResult) {
  ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Probe probe;
  probe.go = go.get();
  DWORD id = 0;
  ScopedHandle thread(CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, &id));
  ASSERT_TRUE(thread);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SetEvent(go.get());
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
  // The id is the kernel's, the same inside and outside the thread.
  EXPECT_EQ(probe.id.load(), id);
  EXPECT_EQ(static_cast<long>(id), probe.kernel_id.load());
  EXPECT_EQ(GetThreadId(thread.get()), id);
  EXPECT_NE(id, GetCurrentThreadId());
}

TEST(CreateThread, SuspendedThreadRunsOnlyOnceResumed) {
  Probe probe;
  ScopedHandle thread(CreateThread(nullptr, 64 * 1024, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr));
  ASSERT_TRUE(thread);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(probe.ran.load());
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran.load());
  EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

TEST(CreateThread, ThreadRunsOnAfterItsHandleIsClosed) {
  ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  struct Block {
    HANDLE go, done;
  } block{go.get(), done.get()};
  auto routine = [](LPVOID parameter) -> DWORD {
    auto* b = static_cast<Block*>(parameter);
    WaitForSingleObject(b->go, 10000);
    SetEvent(b->done);
    return 0;
  };
  ASSERT_TRUE(CloseHandle(CreateThread(nullptr, 0, routine, &block, 0, nullptr)));
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
}

TEST(CreateThread, PrioritySetFromOutsideIsWhatTheThreadReads) {
  ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Probe probe;
  probe.go = go.get();
  ScopedHandle thread(CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
  ASSERT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_FALSE(SetThreadPriority(thread.get(), 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetEvent(go.get());
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.priority.load(), THREAD_PRIORITY_BELOW_NORMAL);
}

TEST(CreateThread, DescriptionBecomesTheKernelsNameCutAtACharacterBoundary) {
  struct Case {
    std::u16string description;
    std::string name;
  };
  const Case cases[] = {
      {u"Worker", "Worker"},
      {u"KEventDispatcherWorker", "KEventDispatche"},                        // 15 bytes kept
      {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},  // 14: no half character
  };
  for (const Case& c : cases) {
    Probe probe;
    ScopedHandle thread(CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread);
    EXPECT_EQ(SetThreadDescription(thread.get(), c.description.c_str()), S_OK);
    ResumeThread(thread.get());
    ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(std::string(probe.name), c.name);
  }
}

TEST(CreateThread, EachThreadStartsWithTheUserDefaultLocale) {
  ASSERT_TRUE(SetThreadLocale(0x0407));
  Probe probe;
  ScopedHandle thread(CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.locale.load(), 0x0409u);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

TEST(CreateThread, CurrentThreadPseudoHandleServesThreadsItDidNotMake) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}
