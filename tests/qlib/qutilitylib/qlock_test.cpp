// The lock holder and the mutex lock within one thread: what Lock, Unlock, Init and Clear do, and
// what a failing Init reports.
#include "qlib/qutilitylib/qlock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "qlib/qutilitylib/qsystem.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/kernel_object_cleanup.h"
#include "support/temp_state.h"

namespace {

class FakeLock : public CQLock {
 public:
  explicit FakeLock(bool bAnswer) : m_bAnswer(bAnswer) {}
  bool Lock() override {
    ++locks;
    return m_bAnswer;
  }
  void Unlock() override { ++unlocks; }

  int locks = 0;
  int unlocks = 0;

 private:
  const bool m_bAnswer;
};

TEST(LockHolder, GivesBackWhatItTook) {
  FakeLock lock(true);
  {
    CQLockHolder holder(lock);
    EXPECT_TRUE(holder.IsHeld());
    EXPECT_EQ(lock.unlocks, 0);
  }
  EXPECT_EQ(lock.locks, 1);
  EXPECT_EQ(lock.unlocks, 1);
}

TEST(LockHolder, LeavesALockAloneWhoseLockAnsweredFalse) {
  FakeLock lock(false);
  {
    CQLockHolder holder(lock);
    EXPECT_FALSE(holder.IsHeld());
  }
  EXPECT_EQ(lock.locks, 1);
  EXPECT_EQ(lock.unlocks, 0);
}

TEST(LockHolder, GivesTheLockBackWhenAnExceptionLeavesTheBlock) {
  FakeLock lock(true);
  EXPECT_THROW(
      {
        CQLockHolder holder(lock);
        throw std::runtime_error("leaving");
      },
      std::runtime_error);
  EXPECT_EQ(lock.unlocks, 1);
}

TEST(COMLock, OwnerTakesItAgainWithoutBlocking) {
  CQCOMLock lock;
  CQLockHolder outer(lock);
  CQLockHolder inner(lock);
  EXPECT_TRUE(outer.IsHeld());
  EXPECT_TRUE(inner.IsHeld());
}

TEST(MutexLock, FirstLockMakesAPrivateMutex) {
  CQMutexLock lock;
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  // A mutex is recursive for its owner; the flag is no count.
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  lock.Unlock();
}

TEST(MutexLock, UnlockWithoutMutexDoesNothing) {
  CQMutexLock lock;
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  lock.Clear();
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
}

TEST(MutexLock, ClearGivesAHeldMutexBack) {
  CQMutexLock lock;
  lock.Init(nullptr);
  ASSERT_TRUE(lock.Lock());
  lock.Clear();
  EXPECT_FALSE(lock.IsHeld());
  // After Clear the next Lock makes a new private mutex.
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
}

TEST(MutexLock, WaitTimeoutIsInfiniteUnlessSet) {
  CQMutexLock lock;
  EXPECT_EQ(lock.GetWaitTimeout(), INFINITE);
  lock.SetWaitTimeout(10000);
  EXPECT_EQ(lock.GetWaitTimeout(), 10000u);
}

CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

class NamedMutexLock : public testsupport::StateTest {
 protected:
  NamedMutexLock() : m_name(Widen(m_dir.str()) + _T("/app.log")), m_kernelName(KernelName(m_name)), m_cleanup(m_kernelName.c_str()) {}

  static CQWString KernelName(CQWString name) {
    CQSystem::MakeKernelObjectName(name);
    return name;
  }

  testsupport::TempDir m_dir{"qlock-test"};
  const CQWString m_name;        // unique to this test: a path below a fresh directory
  const CQWString m_kernelName;  // what the lock turns it into
  testsupport::ScopedKernelObjectName m_cleanup;
};

TEST_F(NamedMutexLock, InitCreatesTheMachineWideMutexOfTheConvertedName) {
  CQMutexLock lock;
  lock.Init(m_name.c_str());
  // The mutex now exists under the converted name, with no more access than the lock asked for.
  const HANDLE hOpened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, m_kernelName.c_str());
  ASSERT_NE(hOpened, nullptr);
  CloseHandle(hOpened);
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
}

TEST_F(NamedMutexLock, InitRefusedForANameHeldByAnotherKindCarriesTheMutexName) {
  const HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, m_kernelName.c_str());
  ASSERT_NE(hEvent, nullptr);
  CQMutexLock lock;
  try {
    lock.Init(m_name.c_str());
    ADD_FAILURE() << "Init succeeded";
  } catch (const CQException& e) {
    const CQXmlNode* pEntry = e.GetLastEntry(true);
    ASSERT_NE(pEntry, nullptr);
    const auto values = pEntry->FindChildren(_T("MutexName"));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->GetValue(), m_kernelName);
    EXPECT_EQ(e.GetHResult(), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_EQ(pEntry->FindChildren(_T("description"))[0]->GetValue(), GetSystemErrorText(ERROR_INVALID_HANDLE));
    EXPECT_EQ(pEntry->FindChildren(_T("sourcefile"))[0]->GetValue(), _T("qplatform\\qlib\\qutilitylib\\qlock"));
    EXPECT_EQ(pEntry->FindChildren(_T("sourcefunction"))[0]->GetValue(), _T("CQMutexLock::Init"));
    // The propagating guard added its frame.
    EXPECT_EQ(e.GetLastEntry(false)->FindChildren(_T("description"))[0]->GetValue(), _T("Stacktrace."));
  }
  EXPECT_FALSE(lock.IsHeld());
  CloseHandle(hEvent);
}

TEST_F(NamedMutexLock, InitAgainReplacesTheMutex) {
  CQMutexLock lock;
  lock.Init(m_name.c_str());
  ASSERT_TRUE(lock.Lock());
  // Giving a held mutex back first, then becoming private.
  lock.Init(_T(""));
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
}

}  // namespace
