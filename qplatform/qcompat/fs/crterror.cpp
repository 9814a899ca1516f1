// errno and its texts, from the system's strerror.
#include <cerrno>
#include <cstring>

#include "qcompat/base/internal/utf.h"
#include "qcompat/fs/crtio.h"

namespace {

std::u16string ErrorText(int errnum) {
  char buffer[256];
  return qcompat::FromUtf8(::strerror_r(errnum, buffer, sizeof buffer));  // GNU form: returns the text
}

}  // namespace

QCOMPAT_API errno_t __cdecl _get_errno(int* pValue) {
  if (!pValue) return EINVAL;
  *pValue = errno;
  return 0;
}

QCOMPAT_API errno_t __cdecl _set_errno(int value) {
  errno = value;
  return 0;
}

QCOMPAT_API WCHAR* __cdecl _wcserror(int errnum) {
  thread_local WCHAR t_text[256];
  const std::u16string text = ErrorText(errnum);
  const std::size_t n = text.copy(t_text, sizeof t_text / sizeof t_text[0] - 1);
  t_text[n] = 0;
  return t_text;
}

QCOMPAT_API errno_t __cdecl _wcserror_s(WCHAR* buffer, size_t sizeInWords, int errnum) {
  if (!buffer || sizeInWords == 0) return errno = EINVAL;
  const std::u16string text = ErrorText(errnum);
  const std::size_t n = text.copy(buffer, sizeInWords - 1);
  buffer[n] = 0;
  return 0;
}
