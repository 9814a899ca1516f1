// CQStringHelper: UTF-8 bytes, decimal texts, line breaks.
#include "qlib/qutilitylib/qstring.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qfiletest_support.h"
#include "qlib/qutilitylib/qbufmalloc.h"

namespace {

using qfiletest::Bytes;

TEST(CQStringHelper, StringToMultiByteReplacesTheBufferWithUtf8) {
  const WCHAR kEAcute[] = {0xE9, 0};
  const WCHAR kEuroAndSmiley[] = {_T('A'), 0x20AC, 0xD83D, 0xDE00, 0};
  const WCHAR kLoneSurrogate[] = {0xD800, 0};
  const struct {
    LPCWSTR pszText;
    std::string bytes;
  } cases[] = {
      {kEAcute, Bytes({0xC3, 0xA9})},
      {kEuroAndSmiley, Bytes({0x41, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80})},
      {kLoneSurrogate, Bytes({0xEF, 0xBF, 0xBD})},  // the replacement character
      {_T(""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszText)));
    CQBufMalloc buffer;
    buffer.Copy("previous contents", 17);
    CQStringHelper::StringToMultiByte(c.pszText, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetBuffer()),
                          static_cast<size_t>(buffer.GetSize())),
              c.bytes);
  }
}

TEST(CQStringHelper, IntegersAsDecimalText) {
  const struct {
    int nValue;
    LPCWSTR pszText;
  } cases[] = {
      {0, _T("0")},
      {-2147024891, _T("-2147024891")},
      {std::numeric_limits<int>::min(), _T("-2147483648")},
      {std::numeric_limits<int>::max(), _T("2147483647")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CQStringHelper::IntToString(c.nValue), c.pszText);
    EXPECT_EQ(AppendInt(_T("error "), c.nValue), CQWString(_T("error ")) + c.pszText);
  }
}

TEST(CQStringHelper, EveryLineBreakBecomesOneCrLf) {
  const struct {
    LPCWSTR pszText, pszConverted;
  } cases[] = {
      {_T("a\rb\nc\r\nd"), _T("a\r\nb\r\nc\r\nd")},
      {_T("\r\r\n"), _T("\r\n\r\n")},
      {_T("\n\r"), _T("\r\n\r\n")},
      {_T("\r\n\r\n"), _T("\r\n\r\n")},
      {_T("no break"), _T("no break")},
      {_T(""), _T("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszText)));
    EXPECT_EQ(CQStringHelper::ConvertNewlinesTo(c.pszText), c.pszConverted);
  }
}

}  // namespace
