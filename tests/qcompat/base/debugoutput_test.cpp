#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "debuglines.h"
#include "qcompat/base/base.h"
#include "support/temp_state.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;

class DebuggerOutput : public testsupport::StateTest {};

TEST_F(DebuggerOutput, WideAndNarrowTextsAreAppendedAsUtf8) {
  OutputDebugStringW(u"caf\u00E9 \U0001F600\n");
  OutputDebugStringA("narrow \xC3\xA9\n");
  OutputDebugStringW(u"");
  EXPECT_EQ(DebugOutput(), "caf\xC3\xA9 \xF0\x9F\x98\x80\nnarrow \xC3\xA9\n");
}

TEST_F(DebuggerOutput, NullTextIsIgnored) {
  OutputDebugStringW(nullptr);
  OutputDebugStringA(nullptr);
  OutputDebugStringW(u"after");
  EXPECT_EQ(DebugOutput(), "after");
}

TEST_F(DebuggerOutput, LastErrorIsKeptEvenWhenTheFileCannotBeOpened) {
  SetLastError(1234);
  OutputDebugStringW(u"written\n");
  EXPECT_EQ(GetLastError(), 1234u);
  ScopedEnv unreachable("QCOMPAT_DEBUG_OUTPUT", (root().path() / "no-such-dir" / "out.txt").string());
  errno = 0;
  OutputDebugStringW(u"dropped\n");
  OutputDebugStringA("dropped\n");
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(errno, 0);
}

TEST_F(DebuggerOutput, TargetIsReadOnEveryCallAndUnsetOrEmptyDrops) {
  OutputDebugStringA("first\n");
  const auto other = root().path() / "other.txt";
  {
    ScopedEnv redirect("QCOMPAT_DEBUG_OUTPUT", other.string());
    OutputDebugStringA("second\n");
  }
  {
    ScopedEnv empty("QCOMPAT_DEBUG_OUTPUT", "");
    OutputDebugStringA("dropped when empty\n");
    ::unsetenv("QCOMPAT_DEBUG_OUTPUT");
    OutputDebugStringW(u"dropped when unset\n");
  }
  OutputDebugStringA("third\n");
  EXPECT_EQ(DebugOutput(), "first\nthird\n");
  EXPECT_EQ(ReadFileBytes(other), "second\n");
}

// Several processes append to one file: every text arrives whole.
TEST_F(DebuggerOutput, TextsOfSeveralProcessesNeverInterleave) {
  constexpr int kProcesses = 4;
  constexpr int kTexts = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0; n < kTexts; ++n) OutputDebugStringA(debuglines::Line(p, n).c_str());
      _exit(0);
    }
    children.push_back(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (pid_t pid : children) {
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "writer process did not finish";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  debuglines::ExpectWholeTexts(DebugOutput(), kProcesses, kTexts);
}

}  // namespace
