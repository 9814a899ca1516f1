// Text on the platform, where WCHAR is wchar_t: the wide formatter's meaning of %s, the UTF-8
// conversions QLib writes files and XML with, and the text forms that depend on both.
#include <gtest/gtest.h>

#include <string>

#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qstring.h"
#include "win32_test_support.h"

namespace {

std::string Bytes(CQBuf& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), static_cast<size_t>(buffer.GetSize()));
}

TEST(Text, WideFormatterTakesWideStringsForPercentS) {
  WCHAR sz[64] = {};
  const int n = _snwprintf(sz, 64, _T("%s=%d %c %08X %hs"), _T("k\u00e9y"), -42, _T('x'), 0xBEEFu, "narrow");
  EXPECT_EQ(n, 25);
  EXPECT_EQ(CQWString(sz), CQWString(_T("k\u00e9y=-42 x 0000BEEF narrow")));
}

TEST(Text, IntegersAndLineBreaks) {
  EXPECT_EQ(CQStringHelper::IntToString(-2147483647 - 1), CQWString(_T("-2147483648")));
  EXPECT_EQ(AppendInt(_T("line "), 7), CQWString(_T("line 7")));
  EXPECT_EQ(CQStringHelper::ConvertNewlinesTo(_T("a\nb\rc\r\nd")), CQWString(_T("a\r\nb\r\nc\r\nd")));
}

TEST(Text, Utf8ConversionKeepsTextBeyondTheBasicPlane) {
  struct Case {
    LPCWSTR text;
    const char* utf8;
  } cases[] = {
      {_T(""), ""},
      {_T("plain"), "plain"},
      {_T("gr\u00fc\u00df \u20ac"), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {_T("\U0001F600"), "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    CQBufMalloc buffer;
    CQStringHelper::StringToMultiByte(c.text, buffer);
    EXPECT_EQ(Bytes(buffer), c.utf8) << c.utf8;
  }
}

TEST(Text, FileContentEncodingsAndMarks) {
  struct Case {
    CQFileUtilities::TextEncoding encoding;
    bool bom;
    std::string bytes;
  } cases[] = {
      {CQFileUtilities::Utf16LE, true, std::string("\xFF\xFE" "A\0\xE9\0", 6)},
      {CQFileUtilities::Utf16LE, false, std::string("A\0\xE9\0", 4)},
      {CQFileUtilities::Utf8, true, "\xEF\xBB\xBF" "A\xC3\xA9"},
      {CQFileUtilities::Utf8, false, "A\xC3\xA9"},
  };
  for (const Case& c : cases) {
    CQBufMalloc buffer;
    CQFileUtilities::StringToFileContent(buffer, _T("A\u00e9"), c.encoding, c.bom);
    EXPECT_EQ(Bytes(buffer), c.bytes) << static_cast<int>(c.encoding) << " " << c.bom;
  }
}

TEST(Text, LogLineFormat) {
  const SYSTEMTIME time = {2012, 10, 5, 12, 9, 5, 7, 42};
  EXPECT_EQ(CQFileLog::FormatLine(time, 4660, QLOG_WARNING, _T("100%s %d")),
            CQWString(_T("2012-10-12\t09:05:07.0042\tWARNING\t4660\t100%s %d\n")));
}

TEST(Text, ExceptionTextNamesEveryEntry) {
  CQException e(_T("Opening \u00e9t\u00e9 failed."), 1010, _T("qplatform\\qlib\\x"), 12, _T("CX::Open"));
  CQWString description;
  e.GetDescription(description);
  EXPECT_NE(description.find(_T("Opening \u00e9t\u00e9 failed.")), CQWString::npos) << win32test::Narrow(description);
  EXPECT_NE(description.find(_T("qplatform\\qlib\\x(12) : CX::Open")), CQWString::npos)
      << win32test::Narrow(description);
}

}  // namespace
