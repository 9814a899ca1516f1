#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "console.h"
#include "platform.h"

extern char** environ;

namespace kevent {

namespace {

// Closes the descriptor when it goes.
class CDescriptor {
 public:
  explicit CDescriptor(int fd = -1) : m_fd(fd) {}
  ~CDescriptor() { Reset(); }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

}  // namespace

CQWString FindBesideProgram(const char* pszFolders, LPCWSTR pszName) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::string folders = pszFolders;
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate =
        program.parent_path() / folders.substr(start, end - start) / Utf8(pszName);
    if (std::filesystem::is_regular_file(candidate, ec)) {
      const std::filesystem::path canonical = std::filesystem::canonical(candidate, ec);
      if (!ec) return Widen(canonical.string());
    }
    start = end + 1;
  }
  return {};
}

CQWString DescribeStateRoot() {
  // The order qcompat looks in.
  if (const char* pszRoot = std::getenv("QCOMPAT_ROOT"); pszRoot && *pszRoot) {
    return Widen(pszRoot) + _T(" (QCOMPAT_ROOT)");
  }
  if (const char* pszState = std::getenv("XDG_STATE_HOME"); pszState && *pszState) {
    return Widen(pszState) + _T("/qcompat (the per-user default, below XDG_STATE_HOME)");
  }
  if (const char* pszHome = std::getenv("HOME"); pszHome && *pszHome) {
    return Widen(pszHome) + _T("/.local/state/qcompat (the per-user default)");
  }
  return CQWString(_T("the per-user default, below the home folder"));
}

bool RunProgram(const CQWString& strProgram, const std::vector<CQWString>& args, std::string& output) {
  output.clear();
  std::vector<std::string> argv{Utf8(strProgram)};
  for (const CQWString& arg : args) argv.push_back(Utf8(arg));
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  CDescriptor readEnd(fds[0]);
  CDescriptor writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
  pid_t pid = -1;
  const int nSpawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Reset();
  if (nSpawned != 0) return false;

  char buffer[4096];
  for (;;) {
    const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kevent
