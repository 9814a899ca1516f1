#include "qcompat/base/internal/stateroot.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qcompat {

std::string StateRoot() {
  if (const char* root = std::getenv("QCOMPAT_ROOT"); root && *root) return root;
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/state";
  }
  return base + "/qcompat";
}

bool EnsureStateRoot(std::string& root) {
  root = StateRoot();
  std::error_code ec;
  if (std::filesystem::is_directory(root, ec)) return true;
  std::filesystem::create_directories(root, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return true;
}

}  // namespace qcompat
