#include "benchstate.h"

#include <stdlib.h>

#include <cstdio>
#include <system_error>

namespace benchsupport {

StateRoot::StateRoot(const char* prefix) {
  // mkdtemp makes the folder private to this user, whatever the temporary directory allows.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path_ = pattern;
  ::setenv("QCOMPAT_ROOT", pattern.c_str(), 1);
}

StateRoot::~StateRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace benchsupport
