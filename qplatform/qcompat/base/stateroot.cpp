#include "qcompat/base/stateroot.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/text.h"
#include "qcompat/base/trustedfolder.h"
#include "qcompat/base/utf.h"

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

DWORD CheckRoot(const std::string& root, bool create, std::string& reason) {
  const DWORD error = CheckTrustedFolder(root, create, reason);
  if (error != ERROR_SUCCESS) reason = "the state root " + root + " is refused: " + reason;
  return error;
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
