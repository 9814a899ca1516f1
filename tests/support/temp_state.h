// Per-test machine state: a temporary state root (QCOMPAT_ROOT) and a debugger-output file
// (QCOMPAT_DEBUG_OUTPUT), both removed with the fixture, so that tests run in parallel and leave
// nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh directory below the system's temporary directory, of mode 0700, removed with its
// contents on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kevent-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it does not exist.
std::string ReadFileBytes(const std::filesystem::path& file);

// Sets an environment variable for the fixture's lifetime and restores the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_old_;
  std::string old_;
};

// The fixture for tests that touch machine state: its own state root and debugger output.
class StateTest : public ::testing::Test {
 protected:
  StateTest();
  // What OutputDebugString* wrote so far, UTF-8.
  std::string DebugOutput() const { return ReadFileBytes(debug_file_); }
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  std::filesystem::path debug_file_;
  ScopedEnv root_env_;
  ScopedEnv debug_env_;
};

}  // namespace testsupport
