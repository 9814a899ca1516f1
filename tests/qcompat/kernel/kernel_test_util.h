// Helpers of the kernel tests: handles closed on every way out, and machine-wide object names
// unique to one test, whose shared memory is removed when the test ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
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

// The two forms of a named mutex: private (no descriptor), whose exclusion is kept in its shared
// memory, and open to every account (a null DACL), whose exclusion is a lock on its file.
struct MutexForm {
  const char* what;
  bool openToOthers;
};
inline const MutexForm kMutexForms[] = {{"private", false}, {"open to others", true}};
inline void PrintTo(const MutexForm& form, std::ostream* os) { *os << form.what; }

// The security attributes that make a named object of a form; null for a private one.
class FormSecurity {
 public:
  explicit FormSecurity(bool openToOthers) : openToOthers_(openToOthers) {
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE);
  }
  FormSecurity(const FormSecurity&) = delete;
  FormSecurity& operator=(const FormSecurity&) = delete;
  LPSECURITY_ATTRIBUTES get() { return openToOthers_ ? &attributes_ : nullptr; }

 private:
  bool openToOthers_;
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
};

}  // namespace kerneltest
