// QLib's registry access on the platform's registry: values written by QLib read back by the
// platform's own calls and the other way round, defaults for what is missing or of another type,
// and the refusal of a key opened for reading.
#include <gtest/gtest.h>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qregistry.h"
#include "win32_test_support.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  win32test::ScratchKey key;
};

TEST_F(Registry, QLibValuesAreThePlatformsValues) {
  CQRegistry::SetValue(key.Path().c_str(), _T("Text"), _T("gr\u00fc\u00df"));
  CQRegistry::SetValue(key.Path().c_str(), _T("Number"), 0xFEEDu);

  WCHAR szText[16] = {};
  DWORD cbText = sizeof szText;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.SubKey().c_str(), _T("Text"), RRF_RT_REG_SZ, nullptr, szText, &cbText),
            ERROR_SUCCESS);
  EXPECT_EQ(CQWString(szText), CQWString(_T("gr\u00fc\u00df")));
  EXPECT_EQ(cbText, 5 * sizeof(WCHAR));
  DWORD dwValue = 0;
  DWORD cbValue = sizeof dwValue;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.SubKey().c_str(), _T("Number"), RRF_RT_REG_DWORD, nullptr, &dwValue,
                         &cbValue),
            ERROR_SUCCESS);
  EXPECT_EQ(dwValue, 0xFEEDu);
}

TEST_F(Registry, PlatformValuesReadThroughQLibWithDefaults) {
  const WCHAR szExpand[] = _T("%TEMP%\\x");
  {
    CQRegKey hKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.SubKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              hKey.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(hKey.Get(), _T("Expand"), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(szExpand),
                   sizeof szExpand);
    const BYTE shortDword[2] = {1, 2};
    RegSetValueExW(hKey.Get(), _T("Short"), 0, REG_DWORD, shortDword, sizeof shortDword);
    const DWORD dw = 5;
    RegSetValueExW(hKey.Get(), _T("Binary"), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&dw), sizeof dw);
  }

  EXPECT_EQ(CQRegistry::GetStringValue(key.Path().c_str(), _T("Expand")), CQWString(szExpand));
  EXPECT_EQ(CQRegistry::GetStringValue(key.Path().c_str(), _T("Missing")), CQWString());
  EXPECT_EQ(CQRegistry::GetStringValue((key.Path() + _T("\\NoSuchKey")).c_str(), _T("x")), CQWString());
  // A REG_DWORD shorter than four bytes reads into a zeroed buffer: {1, 2} is 0x0201.
  EXPECT_EQ(CQRegistry::GetDWORDValue(key.Path().c_str(), _T("Short"), 9), 0x0201u);
  EXPECT_EQ(CQRegistry::GetDWORDValue(key.Path().c_str(), _T("Binary"), 9), 9u);
  EXPECT_EQ(CQRegistry::GetDWORDValue(key.Path().c_str(), _T("Missing"), 9), 9u);
}

TEST_F(Registry, KeyOpenedForReadingRefusesWrites) {
  CQRegistry::SetValue(key.Path().c_str(), _T("Text"), _T("x"));
  const CQRegKey readOnly = CQRegistry::RegOpenRegKey(key.Path().c_str(), true, false, false);
  const DWORD dw = 1;
  EXPECT_EQ(RegSetValueExW(readOnly.Get(), _T("Other"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof dw),
            ERROR_ACCESS_DENIED);
}

TEST_F(Registry, UnknownRootIsRefused) {
  EXPECT_THROW(CQRegistry::GetDWORDValue(_T("HKEY_NOWHERE\\Software"), _T("x"), 0), CQException);
}

}  // namespace
