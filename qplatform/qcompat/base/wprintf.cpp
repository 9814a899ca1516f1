// The C run-time's counted wide formatters.
#include <cerrno>
#include <climits>
#include <new>

#include "qcompat/base/text.h"
#include "qcompat/base/internal/wformat.h"

namespace {

// Room for most texts on the stack; a longer one moves to the heap as it grows.
constexpr size_t kStackText = 512;

// Formats into text; false (errno set) for an invalid format or no memory.
template <class Text>
bool Format(Text& text, const WCHAR* format, va_list argptr) {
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
  // A null buffer with no room asks for the length.
  if (!buffer && count == 0) return _vscwprintf(format, argptr);
  // Formatted aside and then copied, so that a format refused halfway leaves the buffer as it was.
  WCHAR stack[kStackText];
  qcompat::FormattedText text(stack, kStackText);
  if (!Format(text, format, argptr)) return -1;
  if (!buffer) {
    errno = EINVAL;
    return -1;
  }
  const std::u16string_view formatted = text.view();
  if (formatted.size() > count) {
    formatted.copy(buffer, count);
    return -1;
  }
  formatted.copy(buffer, formatted.size());
  if (formatted.size() < count) buffer[formatted.size()] = u'\0';
  return static_cast<int>(formatted.size());
}

QCOMPAT_API int __cdecl _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = _vsnwprintf(buffer, count, format, ap);
  va_end(ap);
  return n;
}

QCOMPAT_API int __cdecl _vscwprintf(const WCHAR* format, va_list argptr) {
  qcompat::CountedText text;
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
