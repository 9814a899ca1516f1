// CQGUID: the text form that error entries carry.
#include "qlib/qutilitylib/qguid.h"

#include <gtest/gtest.h>

#include "qcompat/com/com.h"

namespace {

TEST(CQGUIDToString, LowerCaseGroupsWithoutBraces) {
  struct Case {
    GUID guid;
    LPCWSTR expected;
  } cases[] = {
      {{0x11525A84, 0xED3D, 0x4611, {0x81, 0x8B, 0x3D, 0xAC, 0xBC, 0x30, 0x3A, 0x16}},
       _T("11525a84-ed3d-4611-818b-3dacbc303a16")},
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, _T("00000000-0000-0000-0000-000000000000")},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       _T("ffffffff-ffff-ffff-ffff-ffffffffffff")},
      // Leading zeros of each group are kept; the last eight bytes are written in order.
      {{0x0000000A, 0x000B, 0x00C0, {0x0D, 0xE0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
       _T("0000000a-000b-00c0-0de0-010203040506")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CQGUID::GUIDToString(c.guid), c.expected);
  }
}

}  // namespace
