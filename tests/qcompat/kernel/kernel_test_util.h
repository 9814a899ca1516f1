// Helpers of the kernel tests: handles closed on every way out, and machine-wide object names
// unique to one test, whose shared memory is removed when the test ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "qcompat/kernel/kernel.h"

namespace kerneltest {

// Test texts are ASCII; this widens them.
inline std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The POSIX shared-memory name of a kernel object name.
inline std::string StorageName(const std::u16string& name) {
  char buffer[300];
  DWORD n = QCompatGetKernelObjectStorageName(name.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// A name no other test or run uses; its object is unlinked when this goes.
class ObjectName {
 public:
  explicit ObjectName(const char* what) {
    static std::atomic<int> counter{0};
    utf8_ = "Global\\kernel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + what;
    wide_ = Widen(utf8_);
  }
  ~ObjectName() {
    const std::string storage = StorageName(wide_);
    if (!storage.empty()) ::shm_unlink(storage.c_str());
  }
  ObjectName(const ObjectName&) = delete;
  ObjectName& operator=(const ObjectName&) = delete;
  LPCWSTR w() const { return wide_.c_str(); }
  const std::u16string& wide() const { return wide_; }
  const std::string& utf8() const { return utf8_; }

 private:
  std::string utf8_;
  std::u16string wide_;
};

}  // namespace kerneltest
