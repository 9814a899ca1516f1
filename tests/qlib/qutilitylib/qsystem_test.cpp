// Kernel object names and the security that shared kernel objects are created with.
#include "qlib/qutilitylib/qsystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CQWString Repeat(WCHAR c, size_t n) { return CQWString(n, c); }

struct NameCase {
  const char* what;
  CQWString input;
  CQWString expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class KernelObjectName : public ::testing::TestWithParam<NameCase> {};

TEST_P(KernelObjectName, BecomesAGlobalNameOfUpperCaseLettersDigitsAndUnderscores) {
  CQWString name = GetParam().input;
  CQSystem::MakeKernelObjectName(name);
  EXPECT_EQ(name, GetParam().expected);
  EXPECT_LE(name.size(), static_cast<size_t>(MAX_PATH));
}

const CQWString kPrefix = _T("Global\\");

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelObjectName,
    ::testing::Values(
        NameCase{"LogFilePath", _T("C:\\Logs\\app.log"), _T("Global\\C__LOGS_APP_LOG")},
        NameCase{"LettersDigitsAndPunctuation", _T("abc 123-XyZ_%"), _T("Global\\ABC_123_XYZ__")},
        NameCase{"Empty", _T(""), _T("Global\\")},
        NameCase{"TooLongKeepsTheLast253", Repeat(_T('a'), 300), kPrefix + Repeat(_T('A'), 253)},
        NameCase{"TooLongKeepsTheFileNameAtTheEnd", Repeat(_T('x'), 250) + _T("\\end.log"),
                 kPrefix + Repeat(_T('X'), 245) + _T("_END_LOG")},
        NameCase{"Exactly253Fits", Repeat(_T('b'), 252) + _T("c"), kPrefix + Repeat(_T('B'), 252) + _T("C")},
        // Letters and digits of any script stay, but are not upper-cased: only a to z change.
        NameCase{"NonAsciiLettersAndDigitsStay", _T("\u00e9t\u00e9\u00b2\u03b1\u4e2d"),
                 _T("Global\\\u00e9T\u00e9\u00b2\u03b1\u4e2d")},
        NameCase{"NonAsciiPunctuationBecomesUnderscore", _T("\u00ab\u00d7\u00a0\u2014\u00bb"), _T("Global\\_____")},
        // A character outside the basic plane is two units, neither a letter by itself.
        NameCase{"SurrogatePairBecomesTwoUnderscores", _T("a\U0001F600b"), _T("Global\\A__B")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

TEST(KernelObjectSecurity, GrantsEveryoneOnlyWaitAndRelease) {
  CQKernelObjectSecurity security;
  EXPECT_EQ(security.attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(security.attributes.bInheritHandle);
  ASSERT_EQ(security.attributes.lpSecurityDescriptor, &security.descriptor);
  EXPECT_TRUE(IsValidSecurityDescriptor(&security.descriptor));

  BOOL bPresent = FALSE, bDefaulted = TRUE;
  PACL pAcl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&security.descriptor, &bPresent, &pAcl, &bDefaulted));
  EXPECT_TRUE(bPresent);
  EXPECT_FALSE(bDefaulted);
  ASSERT_NE(pAcl, nullptr);
  ASSERT_EQ(pAcl->AceCount, 1);

  const auto* pAce = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(reinterpret_cast<const BYTE*>(pAcl) + sizeof(ACL));
  EXPECT_EQ(pAce->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(pAce->Mask, 0x00100001u);

  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD cbWorld = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &cbWorld));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&pAce->SidStart), world));
}

}  // namespace
