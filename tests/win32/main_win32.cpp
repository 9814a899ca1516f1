// The Windows program's entry point: the build links with -municode, so programs start at wmain.
#include <gtest/gtest.h>

#include "qcompat/base/base.h"

int wmain(int argc, WCHAR** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
