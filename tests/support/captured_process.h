// A child process whose standard output and standard error are both captured and whose standard
// input is a pipe fed by the test (so never a terminal); for running command-line tools end to end
// (child_program.h serves children that only write to standard output). Every wait is bounded: the
// child is killed when the bound passes, so a test never hangs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "qcompat/fs/internal/uniquefd.h"

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;      // the exit status, or -1 when the process was killed or died of a signal
  bool timedOut = false;  // killed because the bound passed
  std::string out;        // what it wrote to standard output
  std::string err;        // and to standard error
};

// One child, with the test's environment. Usage:
//   CapturedProcess child;
//   ASSERT_TRUE(child.Start({program, "arg"}));
//   ProcessResult r = child.Wait(std::chrono::seconds(30));
class CapturedProcess {
 public:
  CapturedProcess() = default;
  ~CapturedProcess();  // kills and reaps a child still running
  CapturedProcess(const CapturedProcess&) = delete;
  CapturedProcess& operator=(const CapturedProcess&) = delete;

  // argv[0] is the program's path. `input` is written to its standard input, which is then closed.
  bool Start(const std::vector<std::string>& argv, const std::string& input = std::string());
  ProcessResult Wait(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  qcompat::UniqueFd out_;
  qcompat::UniqueFd err_;
};

// Start and Wait in one call.
ProcessResult RunCaptured(const std::vector<std::string>& argv, const std::string& input = std::string(),
                         std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace testsupport
