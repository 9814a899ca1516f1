#include "support/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// One pipe for a standard stream: the child's end goes to `target` in the child, the test keeps
// the other. Both ends close on exec, so no other child inherits them.
bool AddPipe(posix_spawn_file_actions_t& actions, int target, bool childReads, qcompat::UniqueFd& childEnd,
             qcompat::UniqueFd& testEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  childEnd.reset(childReads ? fds[0] : fds[1]);
  testEnd.reset(childReads ? fds[1] : fds[0]);
  return posix_spawn_file_actions_adddup2(&actions, childEnd.get(), target) == 0;
}

}  // namespace

bool SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, ChildStreams streams,
                SpawnedChild& child) {
  child = SpawnedChild();
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  qcompat::UniqueFd childIn, childOut, childErr;  // closed here once the child holds its copies
  bool ready = true;
  if (streams.input) {
    ready = AddPipe(actions, STDIN_FILENO, true, childIn, child.input);
  } else {
    ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
  }
  if (ready && streams.output) ready = AddPipe(actions, STDOUT_FILENO, false, childOut, child.output);
  if (ready && streams.error) ready = AddPipe(actions, STDERR_FILENO, false, childErr, child.error);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);

  pid_t pid = -1;
  if (ready && !argv.empty() && posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    child.pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (child.pid > 0) return true;
  child = SpawnedChild();
  return false;
}

bool ReapChild(pid_t& pid, std::chrono::milliseconds bound, int& status) {
  status = 0;
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      pid = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid = -1;
  return true;
}

}  // namespace testsupport
