// Critical sections on one thread: leaving one that the thread does not hold is the caller's fault,
// and a checked build stops there.
#include <gtest/gtest.h>

#include "qcompat/base/debugassert.h"
#include "qcompat/kernel/kernel.h"

namespace {

TEST(CriticalSectionDeathTest, LeavingOneTheThreadDoesNotHoldStopsACheckedBuild) {
  if (!QCOMPAT_CHECKED_BUILD) GTEST_SKIP() << "a release build checks nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);  // held once, left once: fine
  EXPECT_DEATH(LeaveCriticalSection(&cs), "assertion failed: rc == 0");
  DeleteCriticalSection(&cs);
}

}  // namespace
