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
