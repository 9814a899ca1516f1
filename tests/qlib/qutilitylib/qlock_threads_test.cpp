// The locks shared between threads: recursion and blocking, private and named mutexes, first
// Locks at the same time, and a release by a thread that does not own the mutex.
#include "qlib/qutilitylib/qlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "logging_sinks.h"
#include "qlib/qutilitylib/qsystem.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/kernel_object_cleanup.h"

namespace {

using loggingtest::Widen;

TEST(COMLockThreads, SecondThreadWaitsUntilEveryHoldIsGivenBack) {
  CQCOMLock lock;
  std::atomic<bool> entered{false};
  lock.Lock();
  lock.Lock();
  std::thread other([&] {
    CQLockHolder holder(lock);
    entered = true;
  });
  lock.Unlock();
  // Still held once: the other thread cannot be inside, however long it has had.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(MutexLockThreads, TwoFreshLocksDoNotShareAMutex) {
  CQMutexLock first, second;
  ASSERT_TRUE(first.Lock());
  std::thread other([&] {
    second.SetWaitTimeout(0);
    EXPECT_TRUE(second.Lock());
    second.Unlock();
  });
  other.join();
  first.Unlock();
}

TEST(MutexLockThreads, TimedOutWaitAnswersFalseAndLeavesTheFlag) {
  CQMutexLock lock;
  lock.SetWaitTimeout(0);
  ASSERT_TRUE(lock.Lock());
  std::thread other([&] { EXPECT_FALSE(lock.Lock()); });
  other.join();
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock();
}

TEST(MutexLockThreads, FirstLocksAtOnceMakeOneMutex) {
  // Repeated, since the race is over once the first mutex is made.
  for (int round = 0; round < 20; ++round) {
    CQMutexLock lock;
    std::atomic<int> ready{0}, inside{0}, mostInside{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < 8) std::this_thread::yield();
        CQLockHolder holder(lock);
        ASSERT_TRUE(holder.IsHeld());
        const int now = ++inside;
        int most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        std::this_thread::yield();
        --inside;
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(mostInside.load(), 1) << "round " << round;
  }
}

class NamedMutexLockThreads : public testsupport::StateTest {
 protected:
  static CQWString KernelName(CQWString name) {
    CQSystem::MakeKernelObjectName(name);
    return name;
  }
  testsupport::TempDir m_dir{"qlock-test"};
  const CQWString m_name = Widen(m_dir.str()) + _T("\\app.log");
  testsupport::ScopedKernelObjectName m_cleanup{KernelName(m_name).c_str()};
};

TEST_F(NamedMutexLockThreads, TwoLocksOfOneNameShareTheMutex) {
  CQMutexLock first, second;
  first.Init(m_name.c_str());
  second.Init(m_name.c_str());
  ASSERT_TRUE(first.Lock());
  std::thread other([&] {
    second.SetWaitTimeout(0);
    EXPECT_FALSE(second.Lock());
  });
  other.join();
  first.Unlock();
  std::thread after([&] {
    EXPECT_TRUE(second.Lock());
    second.Unlock();
  });
  after.join();
}

class MutexLockUnlockByOther : public loggingtest::LoggingTest {};

TEST_F(MutexLockUnlockByOther, LogsOneWarningWithTheThreadIdAndClearsTheFlag) {
  CQMutexLock lock;
  ASSERT_TRUE(lock.Lock());
  DWORD dwOtherThread = 0;
  std::thread other([&] {
    dwOtherThread = GetCurrentThreadId();
    lock.Unlock();
  });
  other.join();
  EXPECT_FALSE(lock.IsHeld());

  const std::vector<loggingtest::Line> lines = event.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, QLOG_WARNING);
  const CQWString& text = lines[0].message;
  EXPECT_NE(text.find(_T("\tThreadID:\t") + Widen(std::to_string(dwOtherThread)) + _T("\n")), CQWString::npos);
  EXPECT_NE(text.find(_T("CQMutexLock::Unlock")), CQWString::npos);
  EXPECT_EQ(text.rfind(GetSystemErrorText(ERROR_NOT_OWNER), 0), 0u);

  // The owner still holds the mutex and gives it back without complaint.
  lock.Unlock();
  EXPECT_EQ(event.Lines().size(), 1u);
}

}  // namespace
