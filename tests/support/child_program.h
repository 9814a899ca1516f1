// A program run by a test as a child process that it talks to while it runs: its standard output
// read through a pipe as it comes (all of it, or line by line), its standard input /dev/null or a
// pipe the test writes lines to. Every read and wait is bounded; a child still running when the
// holder goes is killed and reaped, so a test never hangs and never leaves a process behind. (A
// child that is only run to its end, both outputs captured: captured_process.h.)
//
// Usage:
//   testsupport::ChildProgram child({"/path/to/tool", "--json"});
//   ASSERT_TRUE(child.Started());
//   std::string out = child.ReadAll(std::chrono::seconds(10));
//   EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "qcompat/fs/internal/uniquefd.h"

namespace testsupport {

struct ChildOptions {
  // Standard input a pipe (WriteLine, CloseInput) instead of /dev/null.
  bool pipedInput = false;
  // NAME=value entries added to the test's environment for the child.
  std::vector<std::string> environment;
};

class ChildProgram {
 public:
  // Starts argv[0] (a path) with the given arguments and the test's environment; standard error
  // is the test's.
  explicit ChildProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads standard output until `done` holds for what was read so far, the pipe ends, or the
  // time-out passes; returns everything read so far.
  const std::string& ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Reads until the child closes standard output (or the time-out passes).
  const std::string& ReadAll(std::chrono::milliseconds timeout);
  // The next line of the output that no ReadLine returned yet, without its newline; empty at the
  // end of the output or after the time-out.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // With pipedInput: writes the line and a newline; false when the child no longer reads.
  bool WriteLine(const std::string& line);
  // With pipedInput: ends the child's input.
  void CloseInput() { input_.reset(); }
  void Signal(int signal_number);
  // The exit code, 128 + the signal for a child killed by a signal, or -1 when it did not end in
  // time (it is killed then).
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  qcompat::UniqueFd input_;
  qcompat::UniqueFd output_;
  std::string read_;
  std::size_t lineStart_ = 0;  // where the output that ReadLine has not returned begins
};

// The path of the running test program, to start it again as a child.
std::string SelfPath();

}  // namespace testsupport
