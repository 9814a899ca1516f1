// The tools' one conversion: UTF-8 and the platform's wide text, both ways, and what becomes of
// ill-formed input either way.
#include "narrowtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  std::string narrow;
  CQWString wide;
};

TEST(NarrowText, WellFormedTextConvertsBothWaysUnchanged) {
  const Case cases[] = {
      {"empty", "", CQWString()},
      {"ASCII", "HKCU\\Software", _T("HKCU\\Software")},
      {"two and three bytes",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       _T("gr\u00fc\u00dfe \u20ac")},
      {"outside the basic plane", "\xF0\x9F\x98\x80", _T("\U0001F600")},
      {"an embedded NUL", std::string("a\0b", 3), CQWString(_T("a\0b"), 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(narrowtext::Wide(c.narrow), c.wide) << c.what;
    CQWString strict;
    EXPECT_TRUE(narrowtext::WideStrict(c.narrow, strict)) << c.what;
    EXPECT_EQ(strict, c.wide) << c.what;
    EXPECT_EQ(narrowtext::Narrow(c.wide), c.narrow) << c.what;
  }
}

TEST(NarrowText, IllFormedTextIsReplacedOrRefused) {
  const std::string cut = "ab\xC3";  // a two-byte sequence missing its second byte
  EXPECT_EQ(narrowtext::Wide(cut), _T("ab\uFFFD"));
  CQWString strict = _T("left over");
  EXPECT_FALSE(narrowtext::WideStrict(cut, strict));
  EXPECT_EQ(strict, CQWString());

  const WCHAR loneSurrogate[] = {_T('a'), static_cast<WCHAR>(0xD800), _T('b'), 0};
  EXPECT_EQ(narrowtext::Narrow(loneSurrogate),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
