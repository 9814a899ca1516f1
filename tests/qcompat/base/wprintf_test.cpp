#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qcompat/base/base.h"

namespace {

// Formats through the counted formatter, after asking the counting one for the length.
std::u16string Format(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = _vscwprintf(format, ap);
  va_end(ap);
  std::u16string out;
  if (n >= 0) {
    out.assign(static_cast<size_t>(n) + 1, u'#');
    const int written = _vsnwprintf(out.data(), out.size(), format, again);
    out.resize(written == n ? static_cast<size_t>(n) : 0);
  } else {
    out = u"<invalid>";
  }
  va_end(again);
  return out;
}

struct FormatCase {
  const char* what;
  std::u16string got;
  std::u16string want;
};

void Check(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(WideFormatter, StringAndCharacterConversionsFollowTheWideRules) {
  const WCHAR unterminated[3] = {u'x', u'y', u'z'};
  Check({
      {"%s is wide", Format(u"[%s]", u"wide"), u"[wide]"},
      {"%ls is wide", Format(u"[%ls]", u"w\u00E9"), u"[w\u00E9]"},
      {"%ws is wide", Format(u"[%ws]", u"w"), u"[w]"},
      {"%S is narrow utf8", Format(u"[%S]", "n\xC3\xA9"), u"[n\u00E9]"},
      {"%hs is narrow", Format(u"[%hs]", "n"), u"[n]"},
      {"%lS is wide", Format(u"[%lS]", u"w"), u"[w]"},
      {"null wide string", Format(u"[%s]", static_cast<const WCHAR*>(nullptr)), u"[(null)]"},
      {"null narrow string", Format(u"[%S]", static_cast<const char*>(nullptr)), u"[(null)]"},
      {"%c is a WCHAR", Format(u"[%c]", u'\u20AC'), u"[\u20AC]"},
      {"%C is narrow", Format(u"[%C]", 'x'), u"[x]"},
      {"%hc is narrow", Format(u"[%hc]", 'y'), u"[y]"},
      {"beyond the BMP", Format(u"%s", u"\U0001F600"), u"\U0001F600"},
      {"precision cuts wide", Format(u"[%.2s]", u"abcdef"), u"[ab]"},
      {"precision reads no further", Format(u"[%.3s]", unterminated), u"[xyz]"},
      {"precision cuts narrow at a character", Format(u"[%.2S]", "a\xC3\xA9"), u"[a]"},
      {"width pads left", Format(u"[%5s]", u"ab"), u"[   ab]"},
      {"minus pads right", Format(u"[%-5s]", u"ab"), u"[ab   ]"},
      {"star width and precision", Format(u"[%*.*s]", 6, 2, u"abcdef"), u"[    ab]"},
      {"width on a char", Format(u"[%3c]", u'z'), u"[  z]"},
  });
}

TEST(WideFormatter, IntegerSizesFollowThePlatformsWidths) {
  const LONG minusOne = -1;
  const DWORD allBits = 0xFFFFFFFFu;
  Check({
      {"%d", Format(u"%d", -42), u"-42"},
      {"%i", Format(u"%i", 42), u"42"},
      {"%u of -1", Format(u"%u", -1), u"4294967295"},
      {"%ld reads 32 bits", Format(u"%ld|%d", minusOne, 7), u"-1|7"},
      {"%lu reads 32 bits", Format(u"%lu", allBits), u"4294967295"},
      {"%lx reads 32 bits", Format(u"%lx", allBits), u"ffffffff"},
      {"%lld", Format(u"%lld", -0x123456789LL), u"-4886718345"},
      {"%llu max", Format(u"%llu", ULLONG_MAX), u"18446744073709551615"},
      {"%I64d", Format(u"%I64d|%d", 0x100000000LL, 3), u"4294967296|3"},
      {"%I64X", Format(u"%I64X", 0xABCDEF0123ULL), u"ABCDEF0123"},
      {"%I32d", Format(u"%I32d", -5), u"-5"},
      {"%zu", Format(u"%zu", static_cast<size_t>(1) << 40), u"1099511627776"},
      {"%Id", Format(u"%Id", static_cast<intptr_t>(-1) << 33), u"-8589934592"},
      {"%hd truncates", Format(u"%hd", 65537), u"1"},
      {"%hu truncates", Format(u"%hu", -1), u"65535"},
      {"%hhd truncates", Format(u"%hhd", 0x1FF), u"-1"},
      {"INT_MIN", Format(u"%d", INT_MIN), u"-2147483648"},
      {"%I64d min", Format(u"%I64d", LLONG_MIN), u"-9223372036854775808"},
  });
}

TEST(WideFormatter, IntegerFlagsWidthAndPrecision) {
  Check({
      {"%x", Format(u"%x", 255), u"ff"},
      {"%X", Format(u"%X", 0xBEEF), u"BEEF"},
      {"%08X", Format(u"%08X", 0x80004005u), u"80004005"},
      {"%08lX pads", Format(u"%08lX", 0x5u), u"00000005"},
      {"%#x", Format(u"%#x", 255), u"0xff"},
      {"%#X", Format(u"%#X", 255), u"0XFF"},
      {"%#x of 0 has no prefix", Format(u"%#x", 0), u"0"},
      {"%o", Format(u"%o", 8), u"10"},
      {"%#o", Format(u"%#o", 8), u"010"},
      {"width", Format(u"[%5d]", 42), u"[   42]"},
      {"minus", Format(u"[%-5d]", 42), u"[42   ]"},
      {"zero", Format(u"[%05d]", 42), u"[00042]"},
      {"zero after sign", Format(u"[%05d]", -42), u"[-0042]"},
      {"zero after prefix", Format(u"[%#06x]", 0xab), u"[0x00ab]"},
      {"minus beats zero", Format(u"[%-05d]", 42), u"[42   ]"},
      {"plus", Format(u"%+d|%+d", 42, -42), u"+42|-42"},
      {"space", Format(u"[% d]", 42), u"[ 42]"},
      {"plus beats space", Format(u"[%+ d]", 42), u"[+42]"},
      {"precision is least digits", Format(u"[%.3d]", 7), u"[007]"},
      {"precision with width", Format(u"[%6.3d]", -7), u"[  -007]"},
      {"precision turns zero flag off", Format(u"[%06.3d]", 7), u"[   007]"},
      {"precision 0 of 0 prints nothing", Format(u"[%.0d]", 0), u"[]"},
      {"star width", Format(u"[%*d]", 4, 1), u"[   1]"},
      {"negative star width left-justifies", Format(u"[%*d]", -4, 1), u"[1   ]"},
      {"negative star precision is none", Format(u"[%.*d]", -1, 5), u"[5]"},
      {"%% is a percent", Format(u"100%% of %d", 3), u"100% of 3"},
      {"%p pads to pointer width", Format(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
  });
}

TEST(WideFormatter, FloatingPointConversions) {
  Check({
      {"%f", Format(u"%f", 1.5), u"1.500000"},
      {"%.2f rounds", Format(u"%.2f", 3.14159), u"3.14"},
      {"width and minus", Format(u"[%-8.1f]", 2.75), u"[2.8     ]"},
      {"zero flag", Format(u"[%08.2f]", -1.5), u"[-0001.50]"},
      {"%e", Format(u"%e", 12345.678), u"1.234568e+04"},
      {"%E", Format(u"%.2E", 0.00012), u"1.20E-04"},
      {"%g", Format(u"%g|%g", 0.0001, 1e20), u"0.0001|1e+20"},
      {"%G", Format(u"%G", 1e-10), u"1E-10"},
      {"%lf is a double", Format(u"%lf", 2.0), u"2.000000"},
      {"star precision", Format(u"%.*f", 1, 9.96), u"10.0"},
      {"followed by an int", Format(u"%.1f %d", 0.5, 9), u"0.5 9"},
  });
}

TEST(WideFormatter, RefusesInvalidConversions) {
  int ignored = 0;
  EXPECT_EQ(_scwprintf(u"%n", &ignored), -1) << "%n is refused";
  EXPECT_EQ(_scwprintf(u"%y", 1), -1);
  EXPECT_EQ(_scwprintf(u"trailing %"), -1);
  WCHAR buf[8];
  EXPECT_EQ(_snwprintf(buf, 8, nullptr), -1);
}

TEST(WideFormatter, RefusedFormatLeavesTheBufferAsItWas) {
  std::u16string buf(8, u'#');
  EXPECT_EQ(_snwprintf(buf.data(), buf.size(), u"ab%y", 1), -1);
  EXPECT_EQ(buf, u"########");
}

// Texts longer than the formatters keep on the stack, built from every kind of piece.
TEST(WideFormatter, LongTextsAreWhole) {
  const std::u16string text(1500, u'x');
  Check({
      {"long string", Format(u"<%s>", text.c_str()), u"<" + text + u">"},
      {"wide padding", Format(u"%2000d", 7), std::u16string(1999, u' ') + u"7"},
      {"long precision", Format(u"%.1000d|%-700s|", 5, u"ab"),
       std::u16string(999, u'0') + u"5|ab" + std::u16string(698, u' ') + u"|"},
  });
  EXPECT_EQ(_scwprintf(u"%2000d%s", 7, text.c_str()), 3500);
}

struct CountCase {
  const char* what;
  size_t count;
  int result;
  std::u16string stored;  // what the buffer holds afterwards ('#' never written)
};

TEST(WideFormatter, CountedFormatterReturnsAndTerminatesAsThePlatformDoes) {
  // "hello" is 5 characters.
  const std::vector<CountCase> cases = {
      {"room for the NUL", 8, 5, std::u16string(u"hello\0##", 8)},
      {"exactly fits: no NUL", 5, 5, u"hello###"},
      {"does not fit: truncated, no NUL", 3, -1, u"hel#####"},
      {"no room at all", 0, -1, u"########"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string buf(8, u'#');
    EXPECT_EQ(_snwprintf(buf.data(), c.count, u"%s", u"hello"), c.result);
    EXPECT_EQ(buf, c.stored);
  }
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s-%d", u"abc", 12), 6) << "a null buffer asks for the length";
  EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 12), 6);
  EXPECT_EQ(_scwprintf(u""), 0);
}

}  // namespace
