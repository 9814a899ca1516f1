// Classification beyond Latin-1 comes from the C library's Unicode tables (its built-in C.UTF-8
// locale); Latin-1 is a table of its own, since there the C library files the superscript digits
// under neither class while the platform counts them as digits.
#include "qcompat/base/wcharclass.h"

#include <locale.h>
#include <wctype.h>

namespace {

bool IsLatin1Alnum(unsigned c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  switch (c) {
    case 0xAA:  // ª
    case 0xB5:  // µ
    case 0xBA:  // º
    case 0xB2:  // ²
    case 0xB3:  // ³
    case 0xB9:  // ¹
      return true;
    default:
      // À to ÿ are letters, except the multiplication and division signs.
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

// Made once and never freed: it serves every thread for the life of the process. Null when the
// C library has no UTF-8 locale; letters beyond Latin-1 then count as none.
locale_t UnicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

QCOMPAT_CXX_API int iswalnum(WCHAR c) {
  const unsigned unit = c;
  if (unit < 0x100) return IsLatin1Alnum(unit) ? 1 : 0;
  if (unit >= 0xD800 && unit <= 0xDFFF) return 0;
  const locale_t locale = UnicodeLocale();
  return locale && ::iswalnum_l(static_cast<wint_t>(unit), locale) ? 1 : 0;
}

QCOMPAT_CXX_API wint_t towupper(WCHAR c) {
  return (c >= u'a' && c <= u'z') ? static_cast<wint_t>(c - (u'a' - u'A')) : static_cast<wint_t>(c);
}
