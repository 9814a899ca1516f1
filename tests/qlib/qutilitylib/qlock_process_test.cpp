// Named mutex locks shared by processes. The other process is this test program again, running
// only MutexLockChild.DISABLED_Run, which does what the environment tells it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qsystem.h"
#include "support/child_program.h"
#include "support/kernel_object_cleanup.h"
#include "support/temp_state.h"

namespace {

const char kName[] = "QLOCK_TEST_NAME";       // the lock's name
const char kEvent[] = "QLOCK_TEST_EVENT";     // the kernel name of the release event
const char kLocked[] = "qlock-child-locked\n";
const char kUnlocked[] = "qlock-child-unlocked\n";
constexpr DWORD kBound = 10000;  // no wait of either process is longer

CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

CQWString FromEnvironment(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue ? Widen(pszValue) : CQWString();
}

void Say(const char* pszText) {
  std::fputs(pszText, stdout);
  std::fflush(stdout);
}

TEST(MutexLockChild, DISABLED_Run) {
  const HANDLE hRelease = OpenEventW(SYNCHRONIZE, FALSE, FromEnvironment(kEvent).c_str());
  ASSERT_NE(hRelease, nullptr);
  CQMutexLock lock;
  lock.Init(FromEnvironment(kName).c_str());
  ASSERT_TRUE(lock.Lock());
  Say(kLocked);
  // Holds until told to let go, or until killed; the bound only keeps an orphan from staying.
  EXPECT_EQ(WaitForSingleObject(hRelease, kBound), WAIT_OBJECT_0);
  lock.Unlock();
  Say(kUnlocked);
  CloseHandle(hRelease);
}

std::string Narrow(const CQWString& ascii) { return std::string(ascii.begin(), ascii.end()); }

class MutexLockProcesses : public testsupport::StateTest {
 protected:
  static CQWString KernelName(CQWString name) {
    CQSystem::MakeKernelObjectName(name);
    return name;
  }

  // Starts the other process, which takes the lock, and waits until it says so.
  std::unique_ptr<testsupport::ChildProgram> StartHolder() {
    testsupport::ScopedEnv name(kName, Narrow(m_name));
    testsupport::ScopedEnv event(kEvent, Narrow(m_eventName));
    auto child = std::make_unique<testsupport::ChildProgram>(std::vector<std::string>{
        testsupport::SelfPath(), "--gtest_filter=MutexLockChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(child->Started());
    const std::string& out = child->ReadUntil(
        [](const std::string& text) { return text.find(kLocked) != std::string::npos; },
        std::chrono::milliseconds(kBound));
    EXPECT_NE(out.find(kLocked), std::string::npos) << out;
    return child;
  }

  testsupport::TempDir m_dir{"qlock-process-test"};
  const CQWString m_name = Widen(m_dir.str()) + _T("/shared.log");
  const CQWString m_eventName = _T("Global\\qlock-test-release-") + Widen(m_dir.path().filename().string());
  testsupport::ScopedKernelObjectName m_mutexCleanup{KernelName(m_name).c_str()};
  testsupport::ScopedKernelObjectName m_eventCleanup{m_eventName.c_str()};
  const HANDLE m_hRelease = CreateEventW(nullptr, TRUE, FALSE, m_eventName.c_str());

  ~MutexLockProcesses() override { CloseHandle(m_hRelease); }
};

TEST_F(MutexLockProcesses, SameNameInTwoProcessesIsOneMutex) {
  ASSERT_NE(m_hRelease, nullptr);
  CQMutexLock lock;
  lock.Init(m_name.c_str());
  auto holder = StartHolder();

  lock.SetWaitTimeout(0);
  EXPECT_FALSE(lock.Lock());
  EXPECT_FALSE(lock.IsHeld());

  ASSERT_TRUE(SetEvent(m_hRelease));
  lock.SetWaitTimeout(kBound);
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
  EXPECT_NE(holder->ReadAll(std::chrono::milliseconds(kBound)).find(kUnlocked), std::string::npos);
  EXPECT_EQ(holder->Wait(std::chrono::milliseconds(kBound)), 0);
}

TEST_F(MutexLockProcesses, ProcessKilledHoldingItLeavesTheNextLockAnsweringTrue) {
  ASSERT_NE(m_hRelease, nullptr);
  CQMutexLock lock;
  lock.Init(m_name.c_str());
  auto holder = StartHolder();
  holder->Signal(SIGTERM);
  EXPECT_EQ(holder->Wait(std::chrono::milliseconds(kBound)), 128 + SIGTERM);

  lock.SetWaitTimeout(kBound);
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock();
  // Sound again: taken and given back as usual.
  EXPECT_TRUE(lock.Lock());
  lock.Unlock();
}

}  // namespace
