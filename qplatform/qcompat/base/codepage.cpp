// Code-page conversion. Every code page served here is UTF-8: CP_UTF8 itself, and the ANSI and OEM
// code pages, which this platform defines as UTF-8 so that the C++ library's narrow texts convert
// without loss.
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/base/text.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/base/wcs.h"

namespace {

bool IsServedCodePage(UINT CodePage) {
  return CodePage == CP_UTF8 || CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_THREAD_ACP;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies the converted text out, or reports its size when the caller has no buffer.
template <typename Char>
int Deliver(const std::basic_string<Char>& text, Char* out, int capacity) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (capacity == 0) return static_cast<int>(text.size());
  if (text.size() > static_cast<size_t>(capacity)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, text.data(), text.size() * sizeof(Char));
  return static_cast<int>(text.size());
}

// UTF-16 to UTF-8 for the ANSI code pages, where a character that has no form (a lone surrogate)
// becomes the caller's default character and is reported through usedDefault.
std::string ToAnsi(std::u16string_view text, LPCSTR lpDefaultChar, bool& usedDefault) {
  if (qcompat::IsValidUtf16(text)) return qcompat::ToUtf8(text);
  usedDefault = true;
  if (!lpDefaultChar) return qcompat::ToUtf8(text);
  std::string out;
  size_t run = 0;  // start of the well-formed run not yet converted
  for (size_t i = 0; i < text.size();) {
    const char16_t u = text[i];
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (pair) {
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += qcompat::ToUtf8(text.substr(run, i - run));
      out += lpDefaultChar;
      run = ++i;
    } else {
      ++i;
    }
  }
  out += qcompat::ToUtf8(text.substr(run));
  return out;
}

}  // namespace

// MB_PRECOMPOSED, MB_COMPOSITE and MB_USEGLYPHCHARS are accepted for the ANSI code pages but
// change nothing: no composition or decomposition is done.
QCOMPAT_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                           int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsServedCodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = CodePage == CP_UTF8
                            ? MB_ERR_INVALID_CHARS
                            : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~allowed) || (dwFlags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
    return Fail(ERROR_INVALID_FLAGS);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return Fail(ERROR_INVALID_PARAMETER);
  // With -1 the terminating NUL is part of the text and of the count.
  const std::string_view in(lpMultiByteStr,
                            cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte));
  if ((dwFlags & MB_ERR_INVALID_CHARS) && !qcompat::IsValidUtf8(in)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  try {
    return Deliver(qcompat::FromUtf8(in), lpWideCharStr, cchWideChar);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// For the ANSI code pages the flags that steer best-fit and composition are accepted and change
// nothing, since every well-formed character has a UTF-8 form.
QCOMPAT_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                           int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                           LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!IsServedCodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = CodePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                            : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                                  WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS;
  if (dwFlags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  if (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar)) return Fail(ERROR_INVALID_PARAMETER);
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view in(lpWideCharStr,
                               cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar));
  if ((dwFlags & WC_ERR_INVALID_CHARS) && !qcompat::IsValidUtf16(in)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  try {
    bool usedDefault = false;
    const std::string out = CodePage == CP_UTF8 ? qcompat::ToUtf8(in) : ToAnsi(in, lpDefaultChar, usedDefault);
    const int n = Deliver(out, lpMultiByteStr, cbMultiByte);
    if (n > 0 && lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return n;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
