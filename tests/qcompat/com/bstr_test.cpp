#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "qcompat/com/com.h"

namespace {

std::uint32_t Prefix(BSTR b) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, sizeof n);
  return n;
}

TEST(Bstr, DataIsPrecededByItsByteLengthAndFollowedByNul) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Prefix(b), 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], 0);
  SysFreeString(b);
}

TEST(Bstr, LengthCountsEmbeddedNuls) {
  BSTR b = SysAllocStringLen(u"a\0b-ignored", 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(std::u16string(b, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(b[3], 0);
  SysFreeString(b);
}

TEST(Bstr, OddByteLengthIsKeptAndTerminated) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Prefix(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  const char* bytes = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0);
  SysFreeString(b);
}

TEST(Bstr, AllocationWithoutSourceGivesTheRequestedLength) {
  BSTR b = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(b[5], 0);
  SysFreeString(b);
  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, NullIsAnEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, ReallocationMayCopyFromTheOldString) {
  BSTR b = SysAllocString(u"abcdef");
  ASSERT_TRUE(SysReAllocString(&b, b + 2));
  EXPECT_EQ(std::u16string(b), u"cdef");
  EXPECT_EQ(SysStringLen(b), 4u);
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 2));
  EXPECT_EQ(std::u16string(b), u"de");
  SysFreeString(b);
}

TEST(Bstr, ReallocationOfNullAllocates) {
  BSTR b = nullptr;
  ASSERT_TRUE(SysReAllocString(&b, u"xy"));
  EXPECT_EQ(std::u16string(b), u"xy");
  SysFreeString(b);
}

TEST(TaskMem, ReallocationKeepsContentAndZeroSizeFrees) {
  char* p = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);
  CoTaskMemFree(nullptr);
}

}  // namespace
