// Helpers of the file-system tests: platform-form paths of temporary files, an owning handle, and
// small whole-file reads and writes through the POSIX side.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qcompat/fs/fs.h"
#include "support/temp_state.h"

namespace fstest {

// ASCII text as WCHAR; the temporary paths of these tests are ASCII.
inline std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The platform's form of a POSIX path: /tmp/x is \tmp\x.
inline std::u16string WinPath(const std::filesystem::path& p) {
  std::u16string w = W(p.string());
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

inline std::string Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

// Closes the handle it owns.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

inline Handle Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& p) { return testsupport::ReadFileBytes(p); }

inline void MakeReadOnly(const std::filesystem::path& p) {
  std::filesystem::permissions(p, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                      std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

}  // namespace fstest
