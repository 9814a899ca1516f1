// Debugger output. With no debugger on this platform, the texts go to the file that
// QCOMPAT_DEBUG_OUTPUT names ("stderr" for standard error), read on every call, and are dropped
// when it is unset or empty.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qcompat/base/lasterror.h"
#include "qcompat/base/text.h"
#include "qcompat/base/internal/utf.h"

namespace {

// Keeps errno and the thread's last error as the caller had them.
class PreservedErrors {
 public:
  PreservedErrors() : errno_(errno), last_(GetLastError()) {}
  ~PreservedErrors() {
    errno = errno_;
    SetLastError(last_);
  }
  PreservedErrors(const PreservedErrors&) = delete;
  PreservedErrors& operator=(const PreservedErrors&) = delete;

 private:
  int errno_;
  DWORD last_;
};

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Each text goes out in one write() on an O_APPEND descriptor, so that texts of concurrent writers
// (threads or processes) never interleave.
void Emit(std::string_view text) {
  if (text.empty()) return;
  const char* target = std::getenv("QCOMPAT_DEBUG_OUTPUT");
  if (!target || !*target) return;
  if (std::strcmp(target, "stderr") == 0) {
    WriteAll(STDERR_FILENO, text);
    return;
  }
  const int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, text);
  ::close(fd);
}

}  // namespace

QCOMPAT_API void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  PreservedErrors keep;
  try {
    Emit(qcompat::ToUtf8(lpOutputString));
  } catch (...) {
    // Debugger output never fails its caller; a text that cannot be converted is dropped.
  }
}

// The narrow text is in the ANSI code page, which here is UTF-8: it goes out as it is.
QCOMPAT_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  PreservedErrors keep;
  Emit(lpOutputString);
}
