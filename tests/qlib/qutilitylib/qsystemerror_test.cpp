// GetSystemErrorText: the system's own text without its line end, and the fixed fallback.
#include "qlib/qutilitylib/qsystemerror.h"

#include <gtest/gtest.h>

namespace {

CQWString RawSystemText(DWORD dwError) {
  LPWSTR pBuffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, dwError, 0x400, reinterpret_cast<LPWSTR>(&pBuffer), 0, nullptr);
  CQWString text = pBuffer ? pBuffer : _T("");
  LocalFree(pBuffer);
  return text;
}

TEST(GetSystemErrorText, IsTheSystemTextWithoutItsLineEnd) {
  const CQWString raw = RawSystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GE(raw.size(), 2u);
  ASSERT_EQ(raw.substr(raw.size() - 2), _T("\r\n"));
  EXPECT_EQ(GetSystemErrorText(ERROR_FILE_NOT_FOUND), raw.substr(0, raw.size() - 2));
}

TEST(GetSystemErrorText, AWin32ResultCodeReadsLikeItsError) {
  EXPECT_EQ(GetSystemErrorText(0x80070005), GetSystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(GetSystemErrorText(ERROR_ACCESS_DENIED).empty());
}

TEST(GetSystemErrorText, UnknownNumbersGiveTheFixedTextInSignedDecimal) {
  struct Case {
    DWORD dwError;
    LPCWSTR expected;
  } cases[] = {
      {0xDEADBEEF, _T("Unable to format error message from error number -559038737")},
      {0x7FFF0000, _T("Unable to format error message from error number 2147418112")},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSystemErrorText(c.dwError), c.expected);
}

}  // namespace
