#include <gtest/gtest.h>

#include <vector>

#include "qcompat/base/base.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

constexpr int kUnpinned = 2;  // case-only differences: the platform's linguistic order is not ours

struct CompareCase {
  const WCHAR* a;
  const WCHAR* b;
  int exact;     // sign of lstrcmpW, or kUnpinned
  int ignoring;  // sign of lstrcmpiW
};

TEST(KernelStrings, CompareExactlyAndIgnoringCase) {
  const std::vector<CompareCase> cases = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"abd", -1, -1},
      {u"abd", u"abc", 1, 1},
      {u"ab", u"abc", -1, -1},
      {u"", u"a", -1, -1},
      {u"abc", u"ABC", kUnpinned, 0},
      {u"abc", u"ABD", kUnpinned, -1},
      {u"\u00C4rger", u"\u00E4RGER", kUnpinned, 0},
      {u"\u0394", u"\u03B4", kUnpinned, 0},
      {nullptr, nullptr, 0, 0},
      {nullptr, u"a", -1, -1},
      {u"a", nullptr, 1, 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    if (c.exact != kUnpinned) {
      EXPECT_EQ(Sign(lstrcmpW(c.a, c.b)), c.exact);
    }
    EXPECT_EQ(Sign(lstrcmpiW(c.a, c.b)), c.ignoring);
  }
}

TEST(KernelStrings, LengthOfNullIsZero) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(u"a\U0001F600"), 3) << "counts UTF-16 units";
}

}  // namespace

namespace {

struct OrdinalCase {
  const WCHAR* a;
  int cchA;
  const WCHAR* b;
  int cchB;
  int exact;     // CompareStringOrdinal without ignoring case
  int ignoring;  // and ignoring it
};

TEST(KernelStrings, CompareOrdinalByCodeUnitAndUpperCase) {
  const std::vector<OrdinalCase> cases = {
      {u"abc", -1, u"abc", -1, CSTR_EQUAL, CSTR_EQUAL},
      {u"abc", -1, u"ABC", -1, CSTR_GREATER_THAN, CSTR_EQUAL},
      {u"ab", -1, u"abc", -1, CSTR_LESS_THAN, CSTR_LESS_THAN},
      {u"\u00E9t\u00E9", -1, u"\u00C9T\u00C9", -1, CSTR_GREATER_THAN, CSTR_EQUAL},
      {u"\u00FF", -1, u"\u0178", -1, CSTR_LESS_THAN, CSTR_EQUAL},  // y with diaeresis, upper case beyond Latin-1
      {u"stra\u00DFe", -1, u"STRASSE", -1, CSTR_GREATER_THAN, CSTR_GREATER_THAN},  // one unit to one unit only
      // Upper case decides the order: '_' (0x5F) sorts after 'A'..'Z' but before 'a'..'z'.
      {u"_", -1, u"a", -1, CSTR_LESS_THAN, CSTR_GREATER_THAN},
      // Counts instead of terminators: a NUL inside is an ordinary unit.
      {u"a\0b", 3, u"a\0B", 3, CSTR_GREATER_THAN, CSTR_EQUAL},
      {u"abcdef", 3, u"ABCxyz", 3, CSTR_GREATER_THAN, CSTR_EQUAL},
      {u"", 0, nullptr, 0, CSTR_EQUAL, CSTR_EQUAL},
      {u"\xD800", -1, u"\xDC00", -1, CSTR_LESS_THAN, CSTR_LESS_THAN},  // lone surrogates compare as units
  };
  for (const OrdinalCase& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    EXPECT_EQ(CompareStringOrdinal(c.a, c.cchA, c.b, c.cchB, FALSE), c.exact);
    EXPECT_EQ(CompareStringOrdinal(c.a, c.cchA, c.b, c.cchB, TRUE), c.ignoring);
  }
}

TEST(KernelStrings, CompareOrdinalRefusesNullTextWithACountAndNegativeCounts) {
  SetLastError(0);
  EXPECT_EQ(CompareStringOrdinal(nullptr, 1, u"a", -1, TRUE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(CompareStringOrdinal(u"a", -2, u"a", -1, FALSE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
