#include "support/child_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "support/child_spawn.h"

namespace testsupport {

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  SpawnedChild child;
  if (!SpawnChild(argv, options.environment, {.input = options.pipedInput, .output = true}, child)) return;
  pid_ = child.pid;
  input_ = std::move(child.input);
  output_ = std::move(child.output);
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0) Wait(std::chrono::milliseconds(0));
}

const std::string& ChildProgram::ReadUntil(const std::function<bool(const std::string&)>& done,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_ && !done(read_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{output_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      output_.reset();
      break;
    }
    read_.append(buffer, static_cast<std::size_t>(n));
  }
  return read_;
}

const std::string& ChildProgram::ReadAll(std::chrono::milliseconds timeout) {
  return ReadUntil([](const std::string&) { return false; }, timeout);
}

std::string ChildProgram::ReadLine(std::chrono::milliseconds timeout) {
  ReadUntil([this](const std::string& text) { return text.find('\n', lineStart_) != std::string::npos; }, timeout);
  const std::size_t newline = read_.find('\n', lineStart_);
  if (newline == std::string::npos) return std::string();
  std::string line = read_.substr(lineStart_, newline - lineStart_);
  lineStart_ = newline + 1;
  return line;
}

bool ChildProgram::WriteLine(const std::string& line) {
  if (!input_) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(input_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProgram::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

int ChildProgram::Wait(std::chrono::milliseconds timeout) {
  int status = 0;
  if (!ReapChild(pid_, timeout, status)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace testsupport
