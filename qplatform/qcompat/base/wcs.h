// The C library's wide-string functions for WCHAR. On the platform WCHAR is wchar_t and these are
// the C library's own; here they are C++ overloads for char16_t beside glibc's wchar_t ones, so
// the same calls compile on both. Case folding is ASCII only, as in the "C" locale.
#pragma once

#include <cstddef>

#include "qcompat/base/types.h"

inline size_t wcslen(const WCHAR* s) {
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

inline size_t wcsnlen(const WCHAR* s, size_t maxlen) {
  size_t n = 0;
  while (n < maxlen && s[n]) ++n;
  return n;
}

inline int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

inline int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
  return 0;
}

// Ours: the "C" locale's case folding of one unit, which the case-blind comparisons share.
inline WCHAR QCompatFoldAscii(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

inline int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (; n; --n, ++a, ++b) {
    const WCHAR x = QCompatFoldAscii(*a), y = QCompatFoldAscii(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

inline int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }

inline const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
inline WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(const_cast<const WCHAR*>(s), c)); }

inline const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (!*s) return last;
  }
}
inline WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(const_cast<const WCHAR*>(s), c)); }

inline const WCHAR* wcsstr(const WCHAR* hay, const WCHAR* needle) {
  const size_t n = wcslen(needle);
  if (n == 0) return hay;
  for (; *hay; ++hay)
    if (wcsncmp(hay, needle, n) == 0) return hay;
  return nullptr;
}
inline WCHAR* wcsstr(WCHAR* hay, const WCHAR* needle) {
  return const_cast<WCHAR*>(wcsstr(const_cast<const WCHAR*>(hay), needle));
}
