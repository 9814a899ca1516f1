// The kernel's plain wide-string functions.
#include <clocale>
#include <cwctype>

#include "qcompat/base/text.h"

namespace {

// Lower-case form of one UTF-16 unit, by the Unicode case tables of the C.UTF-8 locale (ASCII
// alone when the locale is missing). Surrogates pass unchanged.
WCHAR FoldCase(WCHAR c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (utf8) {
    const wint_t lower = towlower_l(static_cast<wint_t>(c), utf8);
    return lower <= 0xFFFF ? static_cast<WCHAR>(lower) : c;
  }
  return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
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
