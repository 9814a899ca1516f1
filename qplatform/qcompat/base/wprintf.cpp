// The C run-time's counted wide formatters.
#include <cerrno>
#include <climits>
#include <new>

#include "qcompat/base/text.h"
#include "qcompat/base/internal/wformat.h"

namespace {

// Formats into text; false (errno set) for an invalid format or no memory.
bool Format(std::u16string& text, const WCHAR* format, va_list argptr) {
  if (!format) {
    errno = EINVAL;
    return false;
  }
  try {
    qcompat::VaListArgs args(argptr);
    if (!qcompat::FormatWide(text, format, args)) {
      errno = EINVAL;
      return false;
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

}  // namespace

QCOMPAT_API int __cdecl _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr) {
  std::u16string text;
  if (!Format(text, format, argptr)) return -1;
  // A null buffer with no room asks for the length.
  if (!buffer) {
    if (count == 0) return static_cast<int>(text.size());
    errno = EINVAL;
    return -1;
  }
  if (text.size() > count) {
    text.copy(buffer, count);
    return -1;
  }
  text.copy(buffer, text.size());
  if (text.size() < count) buffer[text.size()] = u'\0';
  return static_cast<int>(text.size());
}

QCOMPAT_API int __cdecl _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = _vsnwprintf(buffer, count, format, ap);
  va_end(ap);
  return n;
}

QCOMPAT_API int __cdecl _vscwprintf(const WCHAR* format, va_list argptr) {
  std::u16string text;
  if (!Format(text, format, argptr)) return -1;
  return static_cast<int>(text.size());
}

QCOMPAT_API int __cdecl _scwprintf(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = _vscwprintf(format, ap);
  va_end(ap);
  return n;
}
