// The thin wrappers: CComBSTR and CComVariant own what they hold.
#include <gtest/gtest.h>

#include <string>

#include "qcompat/atl/atl.h"

namespace {

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

TEST(CComBSTR, CopiesAppendsAndHandsOver) {
  CComBSTR a(u"abc");
  CComBSTR b(a);
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_TRUE(b == u"abc");
  b += u"def";
  EXPECT_EQ(Text(b), u"abcdef");
  EXPECT_EQ(Text(a), u"abc");
  EXPECT_EQ(b.Length(), 6u);
  BSTR out = nullptr;
  ASSERT_EQ(b.CopyTo(&out), S_OK);
  EXPECT_EQ(Text(out), u"abcdef");
  BSTR taken = b.Detach();
  EXPECT_FALSE(b);
  a.Attach(taken);
  EXPECT_EQ(Text(a), u"abcdef");
  SysFreeString(out);
  CComBSTR empty;
  EXPECT_TRUE(empty == u"");
  EXPECT_EQ(empty.Length(), 0u);
}

TEST(CComVariant, OwnsAndConvertsItsValue) {
  CComVariant text(u"12");
  CComVariant copy(text);
  EXPECT_NE(text.bstrVal, copy.bstrVal);
  ASSERT_EQ(copy.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 12);
  EXPECT_EQ(text.vt, VT_BSTR);
  BSTR out = nullptr;
  EXPECT_EQ(copy.CopyTo(&out), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(text.CopyTo(&out), S_OK);
  EXPECT_EQ(Text(out), u"12");
  SysFreeString(out);
  VARIANT raw;
  VariantInit(&raw);
  ASSERT_EQ(text.Detach(&raw), S_OK);
  EXPECT_EQ(text.vt, VT_EMPTY);
  CComVariant back;
  ASSERT_EQ(back.Attach(&raw), S_OK);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(Text(back.bstrVal), u"12");
  EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
  EXPECT_EQ(CComVariant(2.5).vt, VT_R8);
}

}  // namespace
