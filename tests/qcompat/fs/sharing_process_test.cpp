// Sharing modes between processes. The other process is this test program again, running the
// disabled case ShareChildProcess.DISABLED_Run with its orders in the environment; it reports its
// result on standard output and, when told to hold, keeps its handle until its standard input
// closes.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"
#include "support/child_program.h"

namespace fs = std::filesystem;
using fstest::Handle;
using fstest::Open;
using fstest::WinPath;

namespace {

constexpr int kBoundMs = 10000;  // every wait on the other process ends by then
// Marks the child's result in its standard output, which also carries GoogleTest's lines.
constexpr char kResultMark[] = "share-child-result ";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The other process's side.
TEST(ShareChildProcess, DISABLED_Run) {
  const std::u16string path = fstest::W(Env("FSCHILD_PATH"));
  const std::string op = Env("FSCHILD_OP");
  DWORD result = 0;
  Handle held;
  if (op == "open") {
    const DWORD access = std::stoul(Env("FSCHILD_ACCESS"), nullptr, 0);
    const DWORD share = std::stoul(Env("FSCHILD_SHARE"), nullptr, 0);
    Handle h = Open(path, access, share);
    result = h.valid() ? 0 : GetLastError();
    held = std::move(h);
  } else if (op == "move") {
    result = MoveFileW(path.c_str(), fstest::W(Env("FSCHILD_TARGET")).c_str()) ? 0 : GetLastError();
  }
  std::printf("%s%lu\n", kResultMark, static_cast<unsigned long>(result));
  std::fflush(stdout);
  if (Env("FSCHILD_HOLD") == "1") {
    pollfd p = {0, POLLIN, 0};
    ::poll(&p, 1, kBoundMs);  // the parent closes our input when it is done with us
  }
}

// A running child, its orders in its environment, holding its handle (when told to) until its input
// ends; killed and reaped at the latest on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& orders)
      : program_({testsupport::SelfPath(), "--gtest_filter=ShareChildProcess.DISABLED_Run",
                  "--gtest_also_run_disabled_tests"},
                 {.pipedInput = true, .environment = orders}) {}

  bool started() const { return program_.Started(); }
  // The child's reported last error, or -1 when it said nothing in time.
  long Result() {
    const std::string& out = program_.ReadUntil(
        [](const std::string& text) {
          const size_t at = text.find(kResultMark);
          return at != std::string::npos && text.find('\n', at) != std::string::npos;
        },
        std::chrono::milliseconds(kBoundMs));
    const size_t at = out.find(kResultMark);
    if (at == std::string::npos || out.find('\n', at) == std::string::npos) return -1;
    return std::stol(out.substr(at + std::strlen(kResultMark)));
  }
  // Lets a holding child go.
  void Release() { program_.CloseInput(); }
  void Kill() { program_.Signal(SIGKILL); }
  // The exit code, or -1 when the child did not end in time (it is then killed).
  int Wait() { return program_.Wait(std::chrono::milliseconds(kBoundMs)); }

 private:
  testsupport::ChildProgram program_;
};

class SharingAcrossProcesses : public ::testing::Test {
 protected:
  SharingAcrossProcesses() { fstest::WriteBytes(file_, "content"); }

  long RunChild(const std::string& op, DWORD access = 0, DWORD share = 0) {
    Child child({"FSCHILD_PATH=" + file_.string(), "FSCHILD_OP=" + op, "FSCHILD_ACCESS=" + std::to_string(access),
                 "FSCHILD_SHARE=" + std::to_string(share), "FSCHILD_TARGET=" + (tmp_.path() / "moved").string()});
    EXPECT_TRUE(child.started());
    const long result = child.Result();
    EXPECT_EQ(child.Wait(), 0);
    return result;
  }

  testsupport::TempDir tmp_;
  fs::path file_ = tmp_.path() / "shared.txt";
};

TEST_F(SharingAcrossProcesses, FileOpenSharingReadOnlyKeepsOtherProcessesWritersOut) {
  {
    Handle holder = Open(WinPath(file_), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(RunChild("open", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RunChild("open", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), 0);
    EXPECT_EQ(RunChild("move"), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(RunChild("open", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), 0);
}

TEST_F(SharingAcrossProcesses, HolderThatDiesReleasesTheFile) {
  Child holder({"FSCHILD_PATH=" + file_.string(), "FSCHILD_OP=open",
                "FSCHILD_ACCESS=" + std::to_string(GENERIC_READ | GENERIC_WRITE),
                "FSCHILD_SHARE=" + std::to_string(FILE_SHARE_READ), "FSCHILD_HOLD=1"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.Result(), 0);
  EXPECT_FALSE(Open(WinPath(file_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Open(WinPath(file_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
  holder.Kill();  // a crash, not a clean close
  holder.Wait();
  EXPECT_TRUE(Open(WinPath(file_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
}

TEST_F(SharingAcrossProcesses, ReleasedHolderLetsTheWriterIn) {
  Child holder({"FSCHILD_PATH=" + file_.string(), "FSCHILD_OP=open", "FSCHILD_ACCESS=" + std::to_string(GENERIC_READ),
                "FSCHILD_SHARE=0", "FSCHILD_HOLD=1"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.Result(), 0);
  EXPECT_FALSE(Open(WinPath(file_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
  holder.Release();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(Open(WinPath(file_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
}

}  // namespace
