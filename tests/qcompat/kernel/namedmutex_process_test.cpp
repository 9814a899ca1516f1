// A named mutex shared by processes, in both its forms: exclusion, abandonment by a killed owner,
// and race-free creation by several processes at once; and for the form open to every account,
// that what others may write cannot break its exclusion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"
#include "support/child_program.h"
#include "support/temp_state.h"

using kerneltest::FormSecurity;
using kerneltest::MutexForm;
using kerneltest::ObjectName;
using kerneltest::ScopedHandle;
using testsupport::ChildProgram;

namespace {

constexpr std::chrono::milliseconds kBound{20000};  // no read of or wait for a child is longer

class NamedMutexAcrossProcesses : public ::testing::TestWithParam<MutexForm> {
 protected:
  // The child's command line for a command on the test's mutex, in the test's form.
  std::vector<std::string> ChildArgs(std::vector<std::string> args) const {
    args.insert(args.begin(), KERNEL_CHILD_PATH);
    if (GetParam().openToOthers) args.push_back("--shared");
    return args;
  }
  HANDLE Create(const ObjectName& name) { return CreateMutexW(security_.get(), FALSE, name.w()); }
  // Starts a child that holds the named mutex, and waits until it says so.
  std::unique_ptr<ChildProgram> StartHolder(const ObjectName& name, std::vector<std::string> options = {}) const {
    std::vector<std::string> args{"hold", name.utf8()};
    args.insert(args.end(), options.begin(), options.end());
    testsupport::ChildOptions piped;
    piped.pipedInput = true;  // it holds until told to release, or until its input ends
    auto child = std::make_unique<ChildProgram>(ChildArgs(args), piped);
    EXPECT_TRUE(child->Started());
    EXPECT_EQ(child->ReadLine(kBound), "acquired 0");
    return child;
  }

  // The holder releases the mutex, this process takes it over, and the holder ends.
  static void TakeOverFrom(ChildProgram& holder, HANDLE mutex) {
    holder.WriteLine("release");
    EXPECT_EQ(holder.ReadLine(kBound), "released 1");
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(kBound), 0);
  }

  FormSecurity security_{GetParam().openToOthers};
};

using NamedMutexOpenToOthers = NamedMutexAcrossProcesses;

}  // namespace

TEST_P(NamedMutexAcrossProcesses, OtherProcessWaitsWhileOneHoldsIt) {
  ObjectName name("exclusion");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name);

  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));

  TakeOverFrom(*holder, mutex.get());
}

TEST_P(NamedMutexAcrossProcesses, KilledOwnerLeavesItAbandonedToTheNextWaiter) {
  ObjectName name("abandoned");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name);
  holder->Signal(SIGKILL);
  ASSERT_EQ(holder->Wait(kBound), 128 + SIGKILL);

  EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_ABANDONED);
  // The abandoned mutex is owned by the waiter now, and is sound again once released.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_P(NamedMutexAcrossProcesses, OpeningAnExistingNameReportsAlreadyExistsInTheOtherProcess) {
  ObjectName name("exists");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  ChildProgram probe(ChildArgs({"probe", name.utf8()}));
  EXPECT_EQ(probe.ReadLine(kBound), std::to_string(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(probe.Wait(kBound), 0);
}

TEST_P(NamedMutexAcrossProcesses, ProcessesCreatingOneNameAtOnceExcludeEachOther) {
  // The children race to create the name, then add to one counter under it: a lost update or a
  // second mutex made for the same name shows as a wrong total.
  ObjectName name("counter");
  testsupport::TempDir dir;
  const std::string counter = (dir.path() / "counter").string();
  std::ofstream(counter) << "0";
  constexpr int kChildren = 4, kRounds = 200;
  std::vector<std::unique_ptr<ChildProgram>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(
        std::make_unique<ChildProgram>(ChildArgs({"count", name.utf8(), counter, std::to_string(kRounds)})));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(kBound), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(counter), std::to_string(kChildren * kRounds));
}

INSTANTIATE_TEST_SUITE_P(Forms, NamedMutexAcrossProcesses, ::testing::ValuesIn(kerneltest::kMutexForms),
                         [](const auto& info) { return std::string(info.param.openToOthers ? "OpenToOthers" : "Private"); });

TEST_P(NamedMutexOpenToOthers, WhatOthersMayWriteCannotBreakItsExclusion) {
  ObjectName name("forged");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name);

  // Every byte of the object that another account may write, zeroed while the holder holds it.
  const std::string path = "/dev/shm" + kerneltest::StorageName(name.wide());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_NE(st.st_mode & 0066, 0u) << "open to others";
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string zeros(static_cast<size_t>(st.st_size), '\0');
    EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 0), static_cast<ssize_t>(zeros.size()));
    ::close(fd);
  }
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));

  TakeOverFrom(*holder, mutex.get());
}

TEST_P(NamedMutexOpenToOthers, ChildForkedByTheOwnerDoesNotOutliveItsHold) {
  // The owner forks a child that keeps every descriptor it inherited; when the owner dies, the
  // mutex is abandoned at once all the same.
  ObjectName name("keeper");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  auto holder = StartHolder(name, {"--keeper"});
  const std::string keeperLine = holder->ReadLine(kBound);
  ASSERT_EQ(keeperLine.rfind("keeper ", 0), 0u) << keeperLine;
  const pid_t keeper = static_cast<pid_t>(std::stol(keeperLine.substr(7)));

  holder->Signal(SIGKILL);
  ASSERT_EQ(holder->Wait(kBound), 128 + SIGKILL);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 3000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  ::kill(keeper, SIGKILL);
}

TEST_P(NamedMutexOpenToOthers, ChildForkedAfterAReleaseTakesTheMutexAgainstItsParent) {
  // The parent's thread keeps its last hold's description for its next wait; a child made by
  // fork() must not take the mutex through the same description, which would let both hold it.
  ObjectName name("forked");
  ScopedHandle mutex(Create(name));
  ASSERT_TRUE(mutex);
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toChild[1]);
    const char taken = WaitForSingleObject(mutex.get(), 0) == WAIT_OBJECT_0 ? 'y' : 'n';
    (void)!::write(toParent[1], &taken, 1);
    char ignored;
    (void)!::read(toChild[0], &ignored, 1);  // holds the mutex until the parent has looked
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(toParent[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::close(toChild[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 3000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  for (int fd : {toParent[0], toParent[1], toChild[0]}) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Form, NamedMutexOpenToOthers, ::testing::Values(kerneltest::kMutexForms[1]),
                         [](const auto&) { return std::string("OpenToOthers"); });
