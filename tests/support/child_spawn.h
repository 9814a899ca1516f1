// What the tests' child-process holders (child_program.h, captured_process.h) share: starting a
// child with pipes on the standard streams the test asks for, and the bounded wait for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "qcompat/fs/internal/uniquefd.h"

namespace testsupport {

// Which standard streams of the child are pipes to the test; the others are /dev/null (input) or
// the test's own (output, error).
struct ChildStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// A started child and the test's ends of its pipes (empty for streams not piped).
struct SpawnedChild {
  pid_t pid = -1;
  qcompat::UniqueFd input;
  qcompat::UniqueFd output;
  qcompat::UniqueFd error;
};

// Starts argv[0] (a path) with `environment` (NAME=value entries, which win over the test's) and
// then the test's environment; false when it cannot be started.
bool SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, ChildStreams streams,
                SpawnedChild& child);

// Waits up to `bound` for the child to end; false when it did not, and it is then killed. Either way
// it is reaped and `pid` is -1 after; `status` is waitpid's.
bool ReapChild(pid_t& pid, std::chrono::milliseconds bound, int& status);

}  // namespace testsupport
