// The kernel's plain wide-string functions.
#include <clocale>
#include <cwctype>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/base/text.h"

namespace {

// The Unicode case tables of the C.UTF-8 locale; null when the locale is missing, and then only
// ASCII letters change case.
locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

// Lower-case form of one UTF-16 unit. Surrogates pass unchanged.
WCHAR FoldCase(WCHAR c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (const locale_t utf8 = Utf8Locale()) {
    const wint_t lower = towlower_l(static_cast<wint_t>(c), utf8);
    return lower <= 0xFFFF ? static_cast<WCHAR>(lower) : c;
  }
  return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
}

// Upper-case form of one UTF-16 unit, a simple one-to-one mapping as the platform's ordinal
// comparison uses (so U+00DF, sharp s, stays itself). Surrogates pass unchanged.
WCHAR UpperCase(WCHAR c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (const locale_t utf8 = Utf8Locale()) {
    const wint_t upper = towupper_l(static_cast<wint_t>(c), utf8);
    return upper <= 0xFFFF ? static_cast<WCHAR>(upper) : c;
  }
  return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c;
}

template <typename Fold>
int Compare(LPCWSTR a, LPCWSTR b, Fold fold) {
  // A null string sorts before every other string.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const WCHAR x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace

QCOMPAT_API int WINAPI lstrlenW(LPCWSTR lpString) {
  if (!lpString) return 0;
  int n = 0;
  while (lpString[n]) ++n;
  return n;
}

// Limitation: the order is by UTF-16 code unit, not the platform's linguistic order.
QCOMPAT_API int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  return Compare(lpString1, lpString2, [](WCHAR c) { return c; });
}

QCOMPAT_API int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  return Compare(lpString1, lpString2, FoldCase);
}

QCOMPAT_API int WINAPI CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                                            BOOL bIgnoreCase) {
  if (cchCount1 < -1 || cchCount2 < -1 || (!lpString1 && cchCount1 != 0) || (!lpString2 && cchCount2 != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n1 = cchCount1 == -1 ? static_cast<size_t>(lstrlenW(lpString1)) : static_cast<size_t>(cchCount1);
  const size_t n2 = cchCount2 == -1 ? static_cast<size_t>(lstrlenW(lpString2)) : static_cast<size_t>(cchCount2);
  const size_t common = n1 < n2 ? n1 : n2;
  for (size_t i = 0; i < common; ++i) {
    const WCHAR x = bIgnoreCase ? UpperCase(lpString1[i]) : lpString1[i];
    const WCHAR y = bIgnoreCase ? UpperCase(lpString2[i]) : lpString2[i];
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return n1 == n2 ? CSTR_EQUAL : (n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}
