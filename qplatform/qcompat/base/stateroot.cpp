#include "qcompat/base/internal/stateroot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/text.h"
#include "qcompat/base/internal/trustedfolder.h"
#include "qcompat/base/internal/utf.h"

namespace qcompat {
namespace {

// The account's home folder as the account database has it; false when it has none.
bool AccountHome(std::string& home) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return false;
    home = found->pw_dir;
    return true;
  }
}

DWORD NameStateRoot(std::string& root, std::string& reason) {
  if (const char* named = std::getenv("QCOMPAT_ROOT"); named && *named) {
    root = named;
    return ERROR_SUCCESS;
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
      home = env;
    } else if (!AccountHome(home)) {
      root.clear();
      reason = "no state root: HOME is unset and the account database has no home folder for uid " +
               std::to_string(::geteuid());
      return ERROR_PATH_NOT_FOUND;
    }
    base = home + "/.local/state";
  }
  root = base + "/qcompat";
  return ERROR_SUCCESS;
}

// The last root that passed on this thread, and the identity of its folder. Only accounts this
// one trusts can change the folders on the way to a root that passed (trustedfolder.h), so later
// calls look again at the root itself only: one system call instead of one per folder on the
// way, on every registry and event log call.
struct PassedRoot {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
thread_local PassedRoot t_passed;

bool StillPasses(const std::string& root) {
  if (root != t_passed.path) return false;
  struct stat st;
  return ::stat(root.c_str(), &st) == 0 && st.st_dev == t_passed.device && st.st_ino == t_passed.inode &&
         IsTrustedOwner(st.st_uid) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

void RememberPassed(const std::string& root) {
  struct stat st;
  if (::stat(root.c_str(), &st) == 0) t_passed = PassedRoot{root, st.st_dev, st.st_ino};
}

DWORD CheckRoot(const std::string& root, bool create, std::string& reason) {
  if (StillPasses(root)) return ERROR_SUCCESS;
  const DWORD error = CheckTrustedFolder(root, create, reason);
  if (error != ERROR_SUCCESS) {
    reason = "the state root " + root + " is refused: " + reason;
    return error;
  }
  RememberPassed(root);  // a missing root is walked again until it is made
  return ERROR_SUCCESS;
}

DWORD Check(std::string& root, bool create, std::string& reason) {
  if (const DWORD error = NameStateRoot(root, reason); error != ERROR_SUCCESS) return error;
  return CheckRoot(root, create, reason);
}

DWORD Reported(DWORD error, const std::string& reason) {
  if (error != ERROR_SUCCESS) OutputDebugStringW(FromUtf8("qcompat: " + reason + "\n").c_str());
  return error;
}

}  // namespace

DWORD StateRoot(std::string& root) {
  std::string reason;
  return Reported(Check(root, false, reason), reason);
}

DWORD EnsureStateRoot(std::string& root) {
  std::string reason;
  return Reported(Check(root, true, reason), reason);
}

DWORD EnsureStateFolder(const std::string& root) {
  std::string reason;
  return Reported(CheckRoot(root, true, reason), reason);
}

DWORD CheckStateRoot(std::string& root, std::string& reason) {
  reason.clear();
  return Check(root, false, reason);
}

}  // namespace qcompat

QCOMPAT_API DWORD WINAPI QCompatCheckStateRoot(LPSTR lpBuffer, DWORD nSize) {
  std::string root, reason;
  const DWORD error = qcompat::CheckStateRoot(root, reason);
  if (error != ERROR_SUCCESS && lpBuffer && nSize > 0) {
    const size_t n = std::min<size_t>(reason.size(), nSize - 1);
    reason.copy(lpBuffer, n);
    lpBuffer[n] = '\0';
  }
  return error;
}
