#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "qcompat/comsupport/comsupport.h"

namespace {

std::u16string Text(const _bstr_t& b) { return b.length() ? std::u16string(static_cast<const WCHAR*>(b), b.length()) : u""; }

TEST(BstrT, CopiesShareOneBstrUntilOneChanges) {
  _bstr_t a(u"shared");
  _bstr_t b(a);
  EXPECT_EQ(static_cast<const WCHAR*>(a), static_cast<const WCHAR*>(b));
  b += _bstr_t(u"!");
  EXPECT_EQ(Text(a), u"shared");
  EXPECT_EQ(Text(b), u"shared!");
  b = u"other";
  EXPECT_EQ(Text(a), u"shared");
}

TEST(BstrT, NarrowTextIsUtf8BothWays) {
  _bstr_t b("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(Text(b), u"Grüße");
  EXPECT_STREQ(static_cast<const char*>(b), "Gr\xC3\xBC\xC3\x9F" "e");
  b += "!";
  EXPECT_STREQ(static_cast<const char*>(b), "Gr\xC3\xBC\xC3\x9F" "e!") << "the narrow form follows a change";
}

TEST(BstrT, NullAndEmptyAreEqualButOnlyNullIsFalse) {
  _bstr_t null_text;
  _bstr_t empty(u"");
  EXPECT_TRUE(null_text == empty);
  EXPECT_EQ(null_text.length(), 0u);
  EXPECT_TRUE(!null_text);
  EXPECT_FALSE(!empty);
  EXPECT_EQ(static_cast<const WCHAR*>(null_text), nullptr);
  EXPECT_TRUE(null_text == static_cast<const WCHAR*>(nullptr));
}

TEST(BstrT, ComparesByContent) {
  _bstr_t abc(u"abc");
  EXPECT_TRUE(abc == u"abc");
  EXPECT_TRUE(abc != u"abd");
  EXPECT_TRUE(abc < _bstr_t(u"abd"));
  EXPECT_TRUE(abc > _bstr_t(u"ab"));
  EXPECT_TRUE(abc <= _bstr_t(u"abc"));
  EXPECT_TRUE(_bstr_t(u"a\0b") == _bstr_t(u"a")) << "a WCHAR* source stops at its NUL";
}

TEST(BstrT, ConcatenatesFromEitherSide) {
  EXPECT_EQ(Text(u"<" + _bstr_t(u"x") + _bstr_t(u">")), u"<x>");
  EXPECT_EQ(Text("<" + _bstr_t(u"x")), u"<x");
  _bstr_t none;
  none += _bstr_t();
  EXPECT_EQ(none.length(), 0u);
}

TEST(BstrT, AttachTakesOverAndDetachHandsBack) {
  BSTR raw = SysAllocString(u"owned");
  _bstr_t b;
  b.Attach(raw);
  EXPECT_EQ(static_cast<WCHAR*>(b), raw);
  BSTR back = b.Detach();
  EXPECT_EQ(back, raw);
  EXPECT_TRUE(!b);
  SysFreeString(back);

  _bstr_t shared(u"two owners");
  _bstr_t other(shared);
  BSTR copy = shared.Detach();
  EXPECT_NE(copy, static_cast<WCHAR*>(other)) << "shared content is handed over as a copy";
  EXPECT_EQ(std::u16string(copy), u"two owners");
  EXPECT_EQ(Text(other), u"two owners");
  SysFreeString(copy);
}

TEST(BstrT, ConstructionFromABstrCopiesOrTakesOver) {
  BSTR raw = SysAllocStringByteLen("abc", 3);
  _bstr_t copied(raw, true);
  EXPECT_NE(static_cast<WCHAR*>(copied), raw);
  EXPECT_EQ(SysStringByteLen(copied), 3u);
  _bstr_t taken(raw, false);
  EXPECT_EQ(static_cast<WCHAR*>(taken), raw);
}

TEST(BstrT, GetAddressFreesTheOldContentForAnOutputParameter) {
  _bstr_t b(u"old");
  _bstr_t keep(b);
  BSTR* slot = b.GetAddress();
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"new");
  EXPECT_EQ(Text(b), u"new");
  EXPECT_EQ(Text(keep), u"old");
}

TEST(BstrT, CopyGivesAnIndependentBstr) {
  _bstr_t b(u"text");
  BSTR c = b.copy();
  EXPECT_NE(c, static_cast<WCHAR*>(b));
  EXPECT_EQ(std::u16string(c), u"text");
  SysFreeString(c);
  EXPECT_EQ(b.copy(false), static_cast<WCHAR*>(b));
  EXPECT_EQ(_bstr_t().copy(), nullptr);
}

TEST(BstrT, AssignCopiesTheGivenBstr) {
  BSTR raw = SysAllocString(u"assigned");
  _bstr_t b(u"before");
  b.Assign(raw);
  EXPECT_NE(static_cast<WCHAR*>(b), raw);
  EXPECT_EQ(Text(b), u"assigned");
  SysFreeString(raw);
}

}  // namespace
