// A named mutex shared by processes: exclusion, abandonment by a killed owner, and race-free
// creation by several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <vector>

#include "child_process.h"
#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"
#include "support/temp_state.h"

using kerneltest::ChildProcess;
using kerneltest::ObjectName;
using kerneltest::ScopedHandle;

namespace {

// Starts a child that holds the named mutex, and waits until it says so.
std::unique_ptr<ChildProcess> StartHolder(const ObjectName& name) {
  auto child = std::make_unique<ChildProcess>(std::vector<std::string>{KERNEL_CHILD_PATH, "hold", name.utf8()});
  EXPECT_TRUE(child->started());
  EXPECT_EQ(child->ReadLine(), "acquired 0");
  return child;
}

}  // namespace

TEST(NamedMutexAcrossProcesses, OtherProcessWaitsWhileOneHoldsIt) {
  ObjectName name("exclusion");
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, name.w()));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name);

  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));

  holder->WriteLine("release");
  EXPECT_EQ(holder->ReadLine(), "released 1");
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  holder->CloseInput();
  EXPECT_EQ(holder->Wait(), 0);
}

TEST(NamedMutexAcrossProcesses, KilledOwnerLeavesItAbandonedToTheNextWaiter) {
  ObjectName name("abandoned");
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, name.w()));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name);
  holder->Kill();
  const int status = holder->Wait();
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_ABANDONED);
  // The abandoned mutex is owned by the waiter now, and is sound again once released.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(NamedMutexAcrossProcesses, OpeningAnExistingNameReportsAlreadyExistsInTheOtherProcess) {
  ObjectName name("exists");
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, name.w()));
  ASSERT_TRUE(mutex);
  ChildProcess probe({KERNEL_CHILD_PATH, "probe", name.utf8()});
  EXPECT_EQ(probe.ReadLine(), std::to_string(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(probe.Wait(), 0);
}

TEST(NamedMutexAcrossProcesses, ProcessesCreatingOneNameAtOnceExcludeEachOther) {
  // The children race to create the name, then add to one counter under it: a lost update or a
  // second mutex made for the same name shows as a wrong total.
  ObjectName name("counter");
  testsupport::TempDir dir;
  const std::string counter = (dir.path() / "counter").string();
  std::ofstream(counter) << "0";
  constexpr int kChildren = 4, kRounds = 200;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{KERNEL_CHILD_PATH, "count", name.utf8(), counter, std::to_string(kRounds)}));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(counter), std::to_string(kChildren * kRounds));
}
