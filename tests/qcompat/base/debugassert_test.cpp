// The debug assertion under QASSERT and ATLASSERT: a held condition goes on, a failed one stops the
// program and says where; a release build does not evaluate the condition at all.
#include "qcompat/base/debugassert.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugAssert, HeldConditionIsEvaluatedOnceInACheckedBuildAndNeverInARelease) {
  int evaluations = 0;
  QCOMPAT_DEBUG_ASSERT(++evaluations > 0);
  EXPECT_EQ(evaluations, QCOMPAT_CHECKED_BUILD ? 1 : 0);
}

TEST(DebugAssertDeathTest, FailedConditionStopsTheProgramNamingItAndWhereItIs) {
  if (!QCOMPAT_CHECKED_BUILD) GTEST_SKIP() << "a release build checks nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int count = 0;
  EXPECT_DEATH(QCOMPAT_DEBUG_ASSERT(count > 0), "debugassert_test\\.cpp\\([0-9]+\\): assertion failed: count > 0");
}

}  // namespace
