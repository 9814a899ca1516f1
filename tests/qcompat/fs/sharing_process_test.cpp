// Sharing modes between processes. The other process is this test program again, running the
// disabled case ShareChildProcess.DISABLED_Run with its orders in the environment; it reports its
// result on descriptor 3 and, when told to hold, keeps its handle until its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fs_test_util.h"

extern char** environ;

namespace fs = std::filesystem;
using fstest::Handle;
using fstest::Open;
using fstest::WinPath;

namespace {

constexpr int kBoundMs = 10000;  // every wait on the other process ends by then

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
  const std::string line = std::to_string(result) + "\n";
  ASSERT_EQ(::write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  if (Env("FSCHILD_HOLD") == "1") {
    pollfd p = {0, POLLIN, 0};
    ::poll(&p, 1, kBoundMs);  // the parent closes our input when it is done with us
  }
}

// A running child; killed and reaped at the latest on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& orders) {
    int result[2], hold[2];
    if (::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    resultFd_ = result[0];
    holdFd_ = hold[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, result[1], 3);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), orders.begin(), orders.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=ShareChildProcess.DISABLED_Run",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(result[1]);
    ::close(hold[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (resultFd_ >= 0) ::close(resultFd_);
    if (holdFd_ >= 0) ::close(holdFd_);
  }

  // The child's reported last error, or -1 when it said nothing in time.
  long Result() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {resultFd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(resultFd_, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.find('\n') == std::string::npos ? -1 : std::stol(line);
  }
  void Release() {
    ::close(holdFd_);
    holdFd_ = -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit status, or -1 when the child did not end in time (it is then killed).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    int status = 0;
    while (pid_ > 0) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int resultFd_ = -1;
  int holdFd_ = -1;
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
