// A program run by a test as a child process, its standard output read through a pipe. Every
// wait is bounded; a child still running when the holder goes is killed and reaped, so a test
// never hangs and never leaves a process behind.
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

namespace testsupport {

class ChildProgram {
 public:
  // Starts argv[0] (a path) with the given arguments and the test's environment; standard input
  // is /dev/null, standard error is the test's.
  explicit ChildProgram(const std::vector<std::string>& argv);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads standard output until `done` holds for what was read so far, the pipe ends, or the
  // time-out passes; returns everything read so far.
  const std::string& ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Reads until the child closes standard output (or the time-out passes).
  const std::string& ReadAll(std::chrono::milliseconds timeout);
  void Signal(int signal_number);
  // The exit code, 128 + the signal for a child killed by a signal, or -1 when it did not end in
  // time (it is killed then).
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The path of the running test program, to start it again as a child.
std::string SelfPath();

}  // namespace testsupport
