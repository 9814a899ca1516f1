#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/com.h"
#include "support/temp_state.h"

namespace {

const GUID kSample = {0x11525A84, 0xED3D, 0x4611, {0x81, 0x8B, 0x3D, 0xAC, 0xBC, 0x30, 0x3A, 0x16}};
const char16_t kSampleText[] = u"{11525A84-ED3D-4611-818B-3DACBC303A16}";

TEST(StringFromGUID2, WritesTheBracedUppercaseForm) {
  OLECHAR buffer[64];
  ASSERT_EQ(StringFromGUID2(kSample, buffer, 64), 39);
  EXPECT_EQ(std::u16string(buffer), kSampleText);
}

TEST(StringFromGUID2, NeedsRoomForTheNul) {
  OLECHAR buffer[39];
  buffer[0] = u'x';
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(buffer[38], 0);
}

TEST(StringFromCLSID, HandsOutATaskMemString) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), kSampleText);
  CoTaskMemFree(text);
  ASSERT_EQ(StringFromIID(IID_IDispatch, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{00020400-0000-0000-C000-000000000046}");
  CoTaskMemFree(text);
}

TEST(CLSIDFromString, RoundTripsInEitherCase) {
  CLSID parsed;
  ASSERT_EQ(CLSIDFromString(kSampleText, &parsed), S_OK);
  EXPECT_EQ(parsed, kSample);
  ASSERT_EQ(CLSIDFromString(u"{11525a84-ed3d-4611-818b-3dacbc303a16}", &parsed), S_OK);
  EXPECT_EQ(parsed, kSample);
  IID iid;
  ASSERT_EQ(IIDFromString(kSampleText, &iid), S_OK);
  EXPECT_EQ(iid, kSample);
}

TEST(CLSIDFromString, NullTextIsTheNullGuid) {
  CLSID parsed = kSample;
  ASSERT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
  EXPECT_EQ(parsed, GUID_NULL);
}

// Unbraced text is looked up as a ProgID, so the cases get a registry of their own.
class MalformedGuidText : public testsupport::StateTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(MalformedGuidText, IsRefused) {
  CLSID clsid = kSample;
  EXPECT_EQ(CLSIDFromString(GetParam(), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, kSample) << "the output is left alone";
  IID iid;
  EXPECT_EQ(IIDFromString(GetParam(), &iid), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Forms, MalformedGuidText, ::testing::Values(
    u"",
    u"11525A84-ED3D-4611-818B-3DACBC303A16",     // no braces: a ProgID nobody registered
    u"{11525A84-ED3D-4611-818B-3DACBC303A1}",    // a digit short
    u"{11525A84-ED3D-4611-818B-3DACBC303A16",    // unclosed
    u"{11525A84-ED3D-4611-818B-3DACBC303A16}x",  // trailing text
    u"{11525A84-ED3D-4611818B-3DACBC303A16}",    // a separator missing
    u"{11525A84ED3D-4611-818B-3DACBC303A16-}",   // a separator moved
    u"{G1525A84-ED3D-4611-818B-3DACBC303A16}",   // not hexadecimal
    u"{ 11525A84-ED3D-4611-818B-3DACBC303A16}"));

TEST(CoCreateGuid, MakesDistinctVersion4Guids) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

}  // namespace
