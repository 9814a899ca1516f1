// QLib's machine-wide mutex on the platform's kernel: a mutex whose owner ended holding it is
// owned by the next waiter all the same, and a held one keeps other lockers out until their wait
// times out.
#include <gtest/gtest.h>

#include <thread>

#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qsystem.h"
#include "win32_test_support.h"

namespace {

// A thread that takes the mutex of that kernel name and ends without giving it back.
void AbandonOnAThread(const CQWString& strKernelName) {
  HANDLE hMutex = nullptr;
  // Created or opened without ownership (the initial owner is ignored for a mutex that exists),
  // then taken by waiting.
  std::thread owner([&] {
    hMutex = CreateMutexW(nullptr, FALSE, strKernelName.c_str());
    if (hMutex && WaitForSingleObject(hMutex, 5000) != WAIT_OBJECT_0) {
      CloseHandle(hMutex);
      hMutex = nullptr;
    }
  });
  owner.join();
  ASSERT_NE(hMutex, nullptr);
  CloseHandle(hMutex);
}

class NamedMutex : public ::testing::Test {
 protected:
  NamedMutex() : m_strName(win32test::UniqueName(_T("qlib-mutex-"))), m_strKernelName(m_strName) {
    CQSystem::MakeKernelObjectName(m_strKernelName);
  }
  const CQWString m_strName;
  CQWString m_strKernelName;
};

TEST_F(NamedMutex, KernelNameIsGlobalAndUpperCased) {
  EXPECT_EQ(m_strKernelName.rfind(_T("Global\\QLIB_MUTEX_"), 0), 0u) << win32test::Narrow(m_strKernelName);
}

TEST_F(NamedMutex, PlatformReportsTheAbandonedMutexToItsNextWaiter) {
  const CQHandle hKeeper(CreateMutexW(nullptr, FALSE, m_strKernelName.c_str()));
  ASSERT_TRUE(static_cast<bool>(hKeeper));
  AbandonOnAThread(m_strKernelName);
  EXPECT_EQ(WaitForSingleObject(hKeeper.Get(), 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(hKeeper.Get()));
}

TEST_F(NamedMutex, LockTakesAnAbandonedMutex) {
  CQMutexLock lock;
  lock.Init(m_strName.c_str());
  AbandonOnAThread(m_strKernelName);
  lock.SetWaitTimeout(5000);
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
}

TEST_F(NamedMutex, HeldMutexKeepsAnotherThreadsLockOutUntilItsTimeOut) {
  CQMutexLock lock;
  lock.Init(m_strName.c_str());
  ASSERT_TRUE(lock.Lock());
  bool bOtherGotIt = true;
  std::thread other([&] {
    CQMutexLock second;
    second.Init(m_strName.c_str());
    second.SetWaitTimeout(50);
    bOtherGotIt = second.Lock();
  });
  other.join();
  EXPECT_FALSE(bOtherGotIt);
  lock.Unlock();
}

}  // namespace
