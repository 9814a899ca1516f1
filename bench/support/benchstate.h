// A benchmark program's own machine state: a fresh state root (QCOMPAT_ROOT) below the user's
// temporary directory, made before the first platform call and removed with its contents at exit.
#pragma once

#include <filesystem>
#include <string>

namespace benchsupport {

class StateRoot {
 public:
  explicit StateRoot(const char* prefix);
  ~StateRoot();
  StateRoot(const StateRoot&) = delete;
  StateRoot& operator=(const StateRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace benchsupport
