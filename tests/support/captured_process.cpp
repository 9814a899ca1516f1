#include "support/captured_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/child_spawn.h"

namespace testsupport {
namespace {

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CapturedProcess::~CapturedProcess() {
  int status = 0;
  ReapChild(pid_, std::chrono::milliseconds(0), status);
}

bool CapturedProcess::Start(const std::vector<std::string>& argv, const std::string& input) {
  SpawnedChild child;
  if (!SpawnChild(argv, {}, {.input = true, .output = true, .error = true}, child)) return false;
  pid_ = child.pid;
  out_ = std::move(child.output);
  err_ = std::move(child.error);
  // Small inputs fit the pipe; the child reads them whenever it likes. Its input ends here.
  return WriteAll(child.input.get(), input);
}

ProcessResult CapturedProcess::Wait(std::chrono::milliseconds bound) {
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (out_ || err_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{out_ ? out_.get() : -1, POLLIN, 0}, {err_ ? err_.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 20))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      qcompat::UniqueFd& fd = i == 0 ? out_ : err_;
      if (!fd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.reset();
      }
    }
  }
  // Both outputs ended (or the bound passed): what is left of the bound is for the exit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  int status = 0;
  if (ReapChild(pid_, std::max(left, std::chrono::milliseconds(0)), status)) {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    result.timedOut = true;
  }
  out_.reset();
  err_.reset();
  return result;
}

ProcessResult RunCaptured(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::milliseconds bound) {
  CapturedProcess child;
  if (!child.Start(argv, input)) return ProcessResult();
  return child.Wait(bound);
}

}  // namespace testsupport
