// CQLogConfig: its defaults, its copy, and what ReadConfig makes of the values under the user's
// logging key, against a temporary state root.
#include "qlib/qutilitylib/qlogconfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "qlib/qutilitylib/qregistry.h"
#include "support/temp_state.h"

namespace {

const LPCWSTR kDefaultKey = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Quorin K Platform");

struct Value {
  LPCWSTR pszName;
  std::optional<DWORD> number;  // else the text
  CQWString text;
};

struct Expected {
  int nEventLogLevel;
  int nFileLogLevel;
  CQWString strFile;
  int nFileMaxSize;
};

void ExpectConfig(const CQLogConfig& config, const Expected& expected) {
  EXPECT_EQ(config.m_nEventLogLevel, expected.nEventLogLevel);
  EXPECT_EQ(config.m_nFileLogLevel, expected.nFileLogLevel);
  EXPECT_EQ(config.m_strFile, expected.strFile);
  EXPECT_EQ(config.m_nFileMaxSize, expected.nFileMaxSize);
}

const Expected kDefaults = {2, 0, _T(""), 0x100000};

class CQLogConfigTest : public testsupport::StateTest {
 protected:
  static void Store(LPCWSTR pszKey, const std::vector<Value>& values) {
    for (const Value& v : values) {
      if (v.number) {
        CQRegistry::SetValue(pszKey, v.pszName, *v.number);
      } else {
        CQRegistry::SetValue(pszKey, v.pszName, v.text.c_str());
      }
    }
  }

  testsupport::ScopedEnv temp_{"TEMP", "/tmp/qlogconfig-temp"};
};

TEST_F(CQLogConfigTest, StartsWithTheDefaultsAndCopiesEveryField) {
  CQLogConfig config;
  EXPECT_EQ(CQWString(config.m_pszApplicationName), _T("Quorin K Platform"));
  EXPECT_EQ(CQWString(config.m_pszVersion), _T("3,6,36,0"));
  ExpectConfig(config, kDefaults);

  const WCHAR kName[] = _T("Other App");
  config.m_pszApplicationName = kName;
  config.m_nEventLogLevel = 5;
  config.m_nFileLogLevel = 3;
  config.m_strFile = _T("C:\\Logs\\app.log");
  config.m_nFileMaxSize = -1;
  CQLogConfig assigned;
  assigned = config;
  const CQLogConfig constructed(config);
  config.m_strFile = _T("changed");  // the copies own their path
  const CQLogConfig* const copies[] = {&assigned, &constructed};
  for (const CQLogConfig* copy : copies) {
    EXPECT_EQ(copy->m_pszApplicationName, kName);
    EXPECT_EQ(copy->m_pszVersion, config.m_pszVersion);
    ExpectConfig(*copy, {5, 3, _T("C:\\Logs\\app.log"), -1});
  }
}

TEST_F(CQLogConfigTest, ReadConfigTakesTheUsersValues) {
  const CQWString long519(515, _T('a'));  // with "C:\\" and "x": 519 characters
  const struct {
    const char* what;
    std::vector<Value> values;
    Expected expected;
  } cases[] = {
      {"no key at all", {}, kDefaults},
      {"a key without the values", {{_T("Other"), 1u, {}}}, kDefaults},
      {"every value",
       {{_T("EventLogLevel"), 3u, {}},
        {_T("FileLogLevel"), 4u, {}},
        {_T("File"), std::nullopt, _T("C:\\Logs\\app.log")},
        {_T("FileMaxSize"), 4096u, {}}},
       {3, 4, _T("C:\\Logs\\app.log"), 4096}},
      {"references in the path are expanded",
       {{_T("File"), std::nullopt, _T("%TEMP%\\app.log")}},
       {2, 0, _T("/tmp/qlogconfig-temp\\app.log"), 0x100000}},
      {"an unknown variable stays as written",
       {{_T("File"), std::nullopt, _T("%QLOGCONFIG_NO_SUCH%\\app.log")}},
       {2, 0, _T("%QLOGCONFIG_NO_SUCH%\\app.log"), 0x100000}},
      {"a size limit of 0 is kept", {{_T("FileMaxSize"), 0u, {}}}, {2, 0, _T(""), 0}},
      {"levels above the highest are kept",
       {{_T("EventLogLevel"), 7u, {}}},
       {7, 0, _T(""), 0x100000}},
      {"numbers are kept bit for bit",
       {{_T("EventLogLevel"), 0xFFFFFFFFu, {}}, {_T("FileMaxSize"), 0x80000000u, {}}},
       {-1, 0, _T(""), INT_MIN}},
      {"a number stored as text reads as missing",
       {{_T("FileLogLevel"), std::nullopt, _T("4")}, {_T("FileMaxSize"), std::nullopt, _T("10")}},
       kDefaults},
      {"a path stored as a number reads as missing", {{_T("File"), 5u, {}}}, kDefaults},
      {"a path of 519 characters fits",
       {{_T("File"), std::nullopt, _T("C:\\") + long519 + _T("x")}},
       {2, 0, _T("C:\\") + long519 + _T("x"), 0x100000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_CURRENT_USER, _T("Software\\Quorin"));
    Store(kDefaultKey, c.values);
    CQLogConfig config;
    config.ReadConfig();
    ExpectConfig(config, c.expected);
    EXPECT_EQ(config.GetFileMaxSizeUnsigned(), static_cast<DWORD>(c.expected.nFileMaxSize));
  }
}

TEST_F(CQLogConfigTest, APathTooLongWhenExpandedIsNotUsedCutShort) {
  const CQWString strTooLong = _T("%TEMP%\\") + CQWString(500, _T('a'));  // 528 when expanded
  Store(kDefaultKey, {{_T("File"), std::nullopt, strTooLong}, {_T("EventLogLevel"), 4u, {}}});
  CQLogConfig config;
  config.m_strFile = _T("C:\\previous.log");
  config.ReadConfig();
  // No file log, and the other values still count.
  ExpectConfig(config, {4, 0, _T(""), 0x100000});
  EXPECT_NE(DebugOutput().find("CQLogConfig::ReadConfig"), std::string::npos) << DebugOutput();
}

TEST_F(CQLogConfigTest, TheApplicationNameChoosesTheKey) {
  Store(kDefaultKey, {{_T("EventLogLevel"), 1u, {}}});
  Store(_T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Other App"),
        {{_T("EventLogLevel"), 5u, {}}});
  Store(_T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging"), {{_T("EventLogLevel"), 3u, {}}});
  const struct {
    LPCWSTR pszName;
    int nEventLogLevel;
  } cases[] = {
      {_T("Quorin K Platform"), 1},
      {_T("Other App"), 5},
      {_T("\\Other App"), 5},
      {_T("Missing App"), 2},
      {_T(""), 3},  // no further component: the logging key itself
      {nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszName ? c.pszName : _T("(null)"))));
    CQLogConfig config;
    config.m_pszApplicationName = c.pszName;
    config.ReadConfig();
    EXPECT_EQ(config.m_nEventLogLevel, c.nEventLogLevel);
  }
}

}  // namespace
