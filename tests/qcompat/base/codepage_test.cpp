#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qcompat/base/base.h"

namespace {

constexpr DWORD kOk = ERROR_SUCCESS;

// Test names from the cases' descriptions.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

struct ToWideCase {
  const char* what;
  UINT codePage;
  DWORD flags;
  std::string input;
  int inputLength;  // -1: NUL-terminated
  std::u16string want;
  DWORD error;  // kOk when the conversion succeeds
};
void PrintTo(const ToWideCase& c, std::ostream* os) { *os << c.what; }

class MultiByteToWideCharTest : public ::testing::TestWithParam<ToWideCase> {};

// Each case is run three ways: asking for the size, converting into a buffer of exactly that size,
// and into one unit less.
TEST_P(MultiByteToWideCharTest, QueriesConvertsAndRefusesTooSmallBuffer) {
  const ToWideCase& c = GetParam();
  SetLastError(kOk);
  const int needed = MultiByteToWideChar(c.codePage, c.flags, c.input.c_str(), c.inputLength, nullptr, 0);
  if (c.error != kOk) {
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_EQ(needed, static_cast<int>(c.want.size()));
  std::u16string out(c.want.size() + 1, u'#');
  EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.input.c_str(), c.inputLength, out.data(), needed), needed);
  EXPECT_EQ(out.substr(0, needed), c.want);
  EXPECT_EQ(out[needed], u'#') << "wrote past the count it returned";
  if (needed == 1) return;  // one less would be a size query
  SetLastError(kOk);
  EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.input.c_str(), c.inputLength, out.data(), needed - 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiByteToWideCharTest,
    ::testing::Values(
        ToWideCase{"ascii", CP_UTF8, 0, "abc", 3, u"abc", kOk},
        ToWideCase{"terminated length counts the NUL", CP_UTF8, 0, "abc", -1, std::u16string(u"abc\0", 4), kOk},
        ToWideCase{"ansi is utf8", CP_ACP, 0, "\xC3\xA9\xE2\x82\xAC", 5, u"\u00E9\u20AC", kOk},
        ToWideCase{"thread ansi, beyond the BMP", CP_THREAD_ACP, 0, "\xF0\x9F\x98\x80", -1,
                   std::u16string(u"\U0001F600\0", 3), kOk},
        ToWideCase{"oem is utf8", CP_OEMCP, MB_PRECOMPOSED, "x\xC3\xA9", 3, u"x\u00E9", kOk},
        ToWideCase{"embedded NUL kept with explicit length", CP_UTF8, 0, std::string("a\0b", 3), 3,
                   std::u16string(u"a\0b", 3), kOk},
        ToWideCase{"invalid byte replaced", CP_UTF8, 0, "a\xFF" "b", 3, u"a\uFFFDb", kOk},
        ToWideCase{"truncated sequence replaced", CP_UTF8, 0, "a\xE2\x82", 3, u"a\uFFFD", kOk},
        ToWideCase{"strict refuses invalid byte", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", 3, u"",
                   ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"strict refuses overlong form", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0\xAF", 2, u"",
                   ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"strict refuses encoded surrogate", CP_ACP, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, u"",
                   ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"strict refuses truncated end", CP_UTF8, MB_ERR_INVALID_CHARS, "ab\xF0\x9F", -1, u"",
                   ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"strict accepts valid text", CP_UTF8, MB_ERR_INVALID_CHARS, "\xE2\x82\xAC", 3, u"\u20AC", kOk},
        ToWideCase{"other code page", 1252, 0, "abc", 3, u"", ERROR_INVALID_PARAMETER},
        ToWideCase{"zero length", CP_UTF8, 0, "abc", 0, u"", ERROR_INVALID_PARAMETER},
        ToWideCase{"length below -1", CP_UTF8, 0, "abc", -2, u"", ERROR_INVALID_PARAMETER},
        ToWideCase{"utf8 refuses composition flags", CP_UTF8, MB_PRECOMPOSED, "abc", 3, u"", ERROR_INVALID_FLAGS},
        ToWideCase{"unknown flag", CP_ACP, 0x100, "abc", 3, u"", ERROR_INVALID_FLAGS}),
    CaseName<ToWideCase>);

struct ToNarrowCase {
  const char* what;
  UINT codePage;
  DWORD flags;
  std::u16string input;
  int inputLength;
  std::string want;
  DWORD error;
};
void PrintTo(const ToNarrowCase& c, std::ostream* os) { *os << c.what; }

class WideCharToMultiByteTest : public ::testing::TestWithParam<ToNarrowCase> {};

TEST_P(WideCharToMultiByteTest, QueriesConvertsAndRefusesTooSmallBuffer) {
  const ToNarrowCase& c = GetParam();
  SetLastError(kOk);
  const int needed =
      WideCharToMultiByte(c.codePage, c.flags, c.input.c_str(), c.inputLength, nullptr, 0, nullptr, nullptr);
  if (c.error != kOk) {
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_EQ(needed, static_cast<int>(c.want.size()));
  std::string out(c.want.size() + 1, '#');
  EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.input.c_str(), c.inputLength, out.data(), needed, nullptr,
                                nullptr),
            needed);
  EXPECT_EQ(out.substr(0, needed), c.want);
  EXPECT_EQ(out[needed], '#') << "wrote past the count it returned";
  if (needed == 1) return;  // one less would be a size query
  SetLastError(kOk);
  EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.input.c_str(), c.inputLength, out.data(), needed - 1,
                                nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

const std::u16string kLoneHigh{u'a', static_cast<char16_t>(0xD800), u'b'};
const std::u16string kReversedPair{static_cast<char16_t>(0xDC00), static_cast<char16_t>(0xD800)};

INSTANTIATE_TEST_SUITE_P(
    Cases, WideCharToMultiByteTest,
    ::testing::Values(
        ToNarrowCase{"ascii", CP_UTF8, 0, u"abc", 3, "abc", kOk},
        ToNarrowCase{"terminated length counts the NUL", CP_UTF8, 0, u"abc", -1, std::string("abc\0", 4), kOk},
        ToNarrowCase{"ansi is utf8", CP_ACP, 0, u"\u00E9\u20AC\U0001F600", -1,
                     std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 10), kOk},
        ToNarrowCase{"lone surrogate replaced", CP_UTF8, 0, kLoneHigh, 3, "a\xEF\xBF\xBD" "b", kOk},
        ToNarrowCase{"strict refuses lone surrogate", CP_UTF8, WC_ERR_INVALID_CHARS, kLoneHigh, 3, "",
                     ERROR_NO_UNICODE_TRANSLATION},
        ToNarrowCase{"strict refuses reversed pair", CP_THREAD_ACP, WC_ERR_INVALID_CHARS, kReversedPair, 2, "",
                     ERROR_NO_UNICODE_TRANSLATION},
        ToNarrowCase{"ansi accepts best-fit flag", CP_ACP, WC_NO_BEST_FIT_CHARS, u"x", 1, "x", kOk},
        ToNarrowCase{"utf8 refuses best-fit flag", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"x", 1, "", ERROR_INVALID_FLAGS},
        ToNarrowCase{"other code page", 437, 0, u"x", 1, "", ERROR_INVALID_PARAMETER},
        ToNarrowCase{"zero length", CP_UTF8, 0, u"x", 0, "", ERROR_INVALID_PARAMETER}),
    CaseName<ToNarrowCase>);

TEST(WideCharToMultiByte, Utf8RefusesDefaultCharArguments) {
  char out[8];
  BOOL used = FALSE;
  SetLastError(kOk);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, out, 8, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kOk);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WideCharToMultiByte, AnsiUsesDefaultCharForUnconvertibleUnitsAndSaysSo) {
  char out[8] = {};
  BOOL used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, kLoneHigh.c_str(), 3, out, 8, "?", &used), 3);
  EXPECT_EQ(std::string(out, 3), "a?b");
  EXPECT_TRUE(used);
  used = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ok", 2, out, 8, "?", &used), 2);
  EXPECT_FALSE(used);
}

TEST(CodePageConversion, RefusesNullInputAndSharedBuffer) {
  char narrow[16] = "abc";
  SetLastError(kOk);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kOk);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow, -1, reinterpret_cast<LPWSTR>(narrow), 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kOk);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kOk);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow, -1, nullptr, 4), 0) << "a size without a buffer";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
