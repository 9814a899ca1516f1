// CQRegistry against a temporary state root: how paths name keys, what the reads make of every
// kind of stored value, what the writes create, and the error entries of each failure.
#include "qlib/qutilitylib/qregistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/error_entries.h"
#include "support/temp_state.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes TextBytes(CQWStringView text) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  return Bytes(p, p + text.size() * sizeof(WCHAR));
}

Bytes DwordBytes(DWORD dw) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&dw);
  return Bytes(p, p + sizeof(dw));
}

// Writes a value through the platform directly, bytes exactly as given.
void PutRaw(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszName, DWORD dwType, const Bytes& data) {
  HKEY hKey = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(hRoot, pszSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
      ERROR_SUCCESS);
  const CQRegKey key(hKey);
  ASSERT_EQ(RegSetValueExW(key.Get(), pszName, 0, dwType, data.empty() ? nullptr : data.data(),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

struct RawValue {
  LONG lResult = ERROR_SUCCESS;
  DWORD dwType = REG_NONE;
  Bytes data;
};

RawValue GetRaw(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszName) {
  RawValue value;
  HKEY hKey = nullptr;
  value.lResult = RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_READ, &hKey);
  if (value.lResult != ERROR_SUCCESS) return value;
  const CQRegKey key(hKey);
  value.data.resize(1024);
  DWORD cb = static_cast<DWORD>(value.data.size());
  value.lResult =
      RegQueryValueExW(key.Get(), pszName, nullptr, &value.dwType, value.data.data(), &cb);
  value.data.resize(value.lResult == ERROR_SUCCESS ? cb : 0);
  return value;
}

// One error entry as the XML form holds it; "" where a child is missing.
struct Entry {
  CQWString description, code, function, registryKey;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << ::testing::PrintToString(e.description) << " " << ::testing::PrintToString(e.code) << " "
      << ::testing::PrintToString(e.function) << " key=" << ::testing::PrintToString(e.registryKey);
}

std::vector<Entry> Entries(const CQException& e) {
  std::vector<Entry> entries;
  for (const testsupport::ErrorEntry& read : testsupport::ErrorEntriesOf(e)) {
    // Every entry of this class names its source file.
    EXPECT_EQ(read.Value(_T("sourcefile")), _T("qplatform\\qlib\\qutilitylib\\qregistry"));
    entries.push_back({read.Value(_T("description")), read.Value(_T("errorcode")), read.Value(_T("sourcefunction")),
                       read.Value(_T("Registrykey"))});
  }
  return entries;
}

template <class Body>
std::optional<CQException> Raised(Body body) {
  try {
    body();
  } catch (const CQException& e) {
    return e;
  }
  return std::nullopt;
}

CQWString Decimal(HRESULT hr) {
  CQWString text;
  const long long n = hr;
  for (const char c : std::to_string(n)) text += static_cast<WCHAR>(c);
  return text;
}

// The system's entry for a Win32 error, as this class records it.
Entry SystemEntry(DWORD dwError, LPCWSTR pszFunction) {
  return {GetSystemErrorText(dwError), Decimal(HRESULT_FROM_WIN32(dwError)), pszFunction, _T("")};
}

const Entry kInvalidParameter = {_T("Invalid function parameter."), _T("1010"),
                                 _T("CQRegistry::RegOpenRegKey"), _T("")};

Entry Frame(LPCWSTR pszFunction) { return {_T("Stacktrace."), _T("1005"), pszFunction, _T("")}; }

constexpr DWORD kDefault = 0xDEFA17;

using CQRegistryTest = testsupport::StateTest;

TEST_F(CQRegistryTest, EachRootNameGivesItsPredefinedKey) {
  const struct {
    LPCWSTR pszPath;
    HKEY hKey;
  } cases[] = {
      {_T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},
      {_T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
      {_T("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG},
      {_T("HKEY_USERS"), HKEY_USERS},
      {_T("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
      {_T("\\\\HKEY_USERS\\"), HKEY_USERS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    const CQRegKey key = CQRegistry::RegOpenRegKey(c.pszPath, true, false, false);
    EXPECT_EQ(key.Get(), c.hKey);
  }
}

TEST_F(CQRegistryTest, PathsAreCutAtBackslashesOnlyAndRootNamesMatchExactly) {
  PutRaw(HKEY_CURRENT_USER, _T("Software\\QTest\\Sub"), _T("Marker"), REG_DWORD, DwordBytes(1));
  PutRaw(HKEY_CURRENT_USER, _T("Software\\QTest/Sub"), _T("Marker"), REG_DWORD, DwordBytes(2));
  PutRaw(HKEY_LOCAL_MACHINE, _T("Software\\Classes\\QTestClass"), _T("Marker"), REG_DWORD,
         DwordBytes(3));

  constexpr DWORD kUnknownRoot = 0;  // GetDWORDValue raises 1010, GetStringValue gives ""
  const struct {
    LPCWSTR pszPath;
    DWORD dwExpected;
  } cases[] = {
      {_T("HKEY_CURRENT_USER\\Software\\QTest\\Sub"), 1},
      {_T("\\HKEY_CURRENT_USER\\Software\\QTest\\Sub"), 1},
      {_T("HKEY_CURRENT_USER\\\\Software\\QTest\\\\Sub\\"), 1},
      {_T("\\\\HKEY_CURRENT_USER\\\\\\Software\\QTest\\Sub\\\\"), 1},
      {_T("HKEY_CURRENT_USER\\software\\QTEST\\sub"), 1},  // subkeys keep the platform's rule
      {_T("HKEY_CURRENT_USER\\Software\\QTest/Sub"), 2},   // one key named "QTest/Sub"
      {_T("HKEY_CURRENT_USER\\Software\\QTest\\Sub\\Missing"), kDefault},
      {_T("HKEY_CURRENT_USER\\Software\\QTest/Sub/"), kDefault},
      {_T("HKEY_CLASSES_ROOT\\QTestClass"), 3},
      {_T("hkey_current_user\\Software\\QTest\\Sub"), kUnknownRoot},
      {_T("HKCU\\Software\\QTest\\Sub"), kUnknownRoot},
      {_T("HKEY_CURRENT_USER/Software/QTest/Sub"), kUnknownRoot},
      {_T("HKEY_PERFORMANCE_DATA\\Software"), kUnknownRoot},
      {_T("Software\\QTest\\Sub"), kUnknownRoot},
      {_T(""), kUnknownRoot},
      {_T("\\\\\\"), kUnknownRoot},
      {nullptr, kUnknownRoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath ? c.pszPath : _T("(null)"))));
    if (c.dwExpected == kUnknownRoot) {
      const auto e = Raised([&] { CQRegistry::GetDWORDValue(c.pszPath, _T("Marker"), kDefault); });
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(Entries(*e),
                (std::vector<Entry>{kInvalidParameter, Frame(_T("CQRegistry::RegOpenRegKey")),
                                    Frame(_T("CQRegistry::GetDWORDValue"))}));
      // Whatever the flags say.
      EXPECT_TRUE(Raised([&] { CQRegistry::RegOpenRegKey(c.pszPath, false, false, false); }));
      EXPECT_EQ(CQRegistry::GetStringValue(c.pszPath, _T("Marker")), _T(""));
    } else {
      EXPECT_EQ(CQRegistry::GetDWORDValue(c.pszPath, _T("Marker"), kDefault), c.dwExpected);
    }
  }
}

TEST_F(CQRegistryTest, ReadsTakeOnlyWellFormedValuesOfTheirType) {
  const LPCWSTR kKey = _T("Software\\QTest\\Values");
  const LPCWSTR kPath = _T("HKEY_CURRENT_USER\\Software\\QTest\\Values");
  Bytes oddText = TextBytes(CQWStringView(_T("ab\0"), 3));
  oddText.push_back('c');
  const struct {
    LPCWSTR pszName;
    DWORD dwType;
    Bytes data;
    LPCWSTR pszText;  // what GetStringValue gives
    DWORD dwNumber;   // what GetDWORDValue gives
  } cases[] = {
      {_T("Text"), REG_SZ, TextBytes(CQWStringView(_T("C:\\Logs\\app.log\0"), 16)),
       _T("C:\\Logs\\app.log"), kDefault},
      {_T("Expandable"), REG_EXPAND_SZ, TextBytes(CQWStringView(_T("%TEMP%\\x\0"), 9)),
       _T("%TEMP%\\x"), kDefault},
      {_T("EmptyText"), REG_SZ, Bytes(), _T(""), kDefault},
      {_T("OnlyNul"), REG_SZ, TextBytes(CQWStringView(_T("\0"), 1)), _T(""), kDefault},
      {_T("TwoTexts"), REG_SZ, TextBytes(CQWStringView(_T("a\0b\0"), 4)), _T("a"), kDefault},
      {_T("NoNul"), REG_SZ, TextBytes(_T("abc")), _T(""), kDefault},
      {_T("OddLength"), REG_SZ, oddText, _T(""), kDefault},
      {_T("MultiText"), REG_MULTI_SZ, TextBytes(CQWStringView(_T("a\0\0"), 3)), _T(""), kDefault},
      {_T("TextAsBinary"), REG_BINARY, TextBytes(CQWStringView(_T("ab\0"), 3)), _T(""), kDefault},
      {_T("Number"), REG_DWORD, DwordBytes(42), _T(""), 42},
      {_T("Zero"), REG_DWORD, DwordBytes(0), _T(""), 0},
      {_T("AllBits"), REG_DWORD, DwordBytes(0xFFFFFFFF), _T(""), 0xFFFFFFFF},
      // Read into a zeroed 4-byte buffer: fewer bytes are the number's low bytes.
      {_T("ShortNumber"), REG_DWORD, Bytes{7, 0}, _T(""), 7},
      {_T("ThreeByteNumber"), REG_DWORD, Bytes{0x34, 0x12, 0x56}, _T(""), 0x561234},
      {_T("NumberWithoutBytes"), REG_DWORD, Bytes(), _T(""), 0},
      {_T("LongNumber"), REG_DWORD, Bytes{7, 0, 0, 0, 0, 0, 0, 0}, _T(""), kDefault},
      {_T("NumberAsBinary"), REG_BINARY, DwordBytes(42), _T(""), kDefault},
      {_T("Quad"), REG_QWORD, Bytes{42, 0, 0, 0, 0, 0, 0, 0}, _T(""), kDefault},
      {_T("NumberAsText"), REG_SZ, TextBytes(CQWStringView(_T("42\0"), 3)), _T("42"), kDefault},
  };
  for (const auto& c : cases) PutRaw(HKEY_CURRENT_USER, kKey, c.pszName, c.dwType, c.data);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszName)));
    EXPECT_EQ(CQRegistry::GetStringValue(kPath, c.pszName), c.pszText);
    EXPECT_EQ(CQRegistry::GetDWORDValue(kPath, c.pszName, kDefault), c.dwNumber);
  }
  // Nothing stored: the text read gives "", the number read its default.
  for (LPCWSTR pszPath : {kPath, _T("HKEY_CURRENT_USER\\Software\\QTest\\NoSuchKey")}) {
    EXPECT_EQ(CQRegistry::GetStringValue(pszPath, _T("Missing")), _T(""));
    EXPECT_EQ(CQRegistry::GetDWORDValue(pszPath, _T("Missing"), kDefault), kDefault);
  }
}

// Texts longer than the first read's buffer are read again whole, and judged as the short ones.
TEST_F(CQRegistryTest, LongTextsAreReadWholeAndJudgedAsShortOnes) {
  const LPCWSTR kKey = _T("Software\\QTest\\Long");
  const LPCWSTR kPath = _T("HKEY_CURRENT_USER\\Software\\QTest\\Long");
  for (const size_t cch : {255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(cch);
    const CQWString text(cch, _T('t'));
    PutRaw(HKEY_CURRENT_USER, kKey, _T("Terminated"), REG_SZ, TextBytes(CQWStringView(text.c_str(), cch + 1)));
    PutRaw(HKEY_CURRENT_USER, kKey, _T("NoNul"), REG_SZ, TextBytes(text));
    Bytes odd = TextBytes(CQWStringView(text.c_str(), cch + 1));
    odd.push_back('x');
    PutRaw(HKEY_CURRENT_USER, kKey, _T("Odd"), REG_EXPAND_SZ, odd);
    EXPECT_EQ(CQRegistry::GetStringValue(kPath, _T("Terminated")), text);
    EXPECT_EQ(CQRegistry::GetStringValue(kPath, _T("NoNul")), _T(""));
    EXPECT_EQ(CQRegistry::GetStringValue(kPath, _T("Odd")), _T(""));
  }
}

TEST_F(CQRegistryTest, SetValueCreatesEveryMissingKeyAndStoresTheValueExactly) {
  PutRaw(HKEY_CURRENT_USER, _T("Software\\QTest"), _T("Existing"), REG_DWORD, DwordBytes(1));
  const LPCWSTR kPath = _T("HKEY_CURRENT_USER\\Software\\QTest\\A\\\\B\\C\\");
  const LPCWSTR kKey = _T("Software\\QTest\\A\\B\\C");

  CQRegistry::SetValue(kPath, _T("EventMessageFile"), _T("C:\\Q\\msg.dll"));
  CQRegistry::SetValue(kPath, _T("TypesSupported"), DWORD{7});
  CQRegistry::SetValue(kPath, _T("Empty"), _T(""));

  const RawValue text = GetRaw(HKEY_CURRENT_USER, kKey, _T("EventMessageFile"));
  ASSERT_EQ(text.lResult, ERROR_SUCCESS);
  EXPECT_EQ(text.dwType, REG_SZ);
  EXPECT_EQ(text.data, TextBytes(CQWStringView(_T("C:\\Q\\msg.dll\0"), 13)));
  const RawValue number = GetRaw(HKEY_CURRENT_USER, kKey, _T("TypesSupported"));
  ASSERT_EQ(number.lResult, ERROR_SUCCESS);
  EXPECT_EQ(number.dwType, REG_DWORD);
  EXPECT_EQ(number.data, DwordBytes(7));
  const RawValue empty = GetRaw(HKEY_CURRENT_USER, kKey, _T("Empty"));
  EXPECT_EQ(empty.dwType, REG_SZ);
  EXPECT_EQ(empty.data, TextBytes(CQWStringView(_T("\0"), 1)));

  // A second write replaces the value, and the reads see what was written.
  CQRegistry::SetValue(kPath, _T("TypesSupported"), DWORD{0xFFFFFFFF});
  EXPECT_EQ(CQRegistry::GetDWORDValue(kPath, _T("TypesSupported"), kDefault), 0xFFFFFFFF);
  EXPECT_EQ(CQRegistry::GetStringValue(kPath, _T("EventMessageFile")), _T("C:\\Q\\msg.dll"));
  EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, _T("Software\\QTest"), _T("Existing")).data, DwordBytes(1));
}

TEST_F(CQRegistryTest, AFailedWriteNamesTheKeyAndValue) {
  const LPCWSTR kPath = _T("HKEY_LOCAL_MACHINE\\System\\QTest\\Application\\App");
  const auto e =
      Raised([&] { CQRegistry::SetValue(kPath, _T("TypesSupported"), LPCWSTR{nullptr}); });
  ASSERT_TRUE(e.has_value());
  const Entry written = {_T("Failed to write registry value."), _T("2015"),
                         _T("CQRegistry::SetValue"),
                         _T("HKEY_LOCAL_MACHINE\\System\\QTest\\Application\\App\\TypesSupported")};
  EXPECT_EQ(Entries(*e),
            (std::vector<Entry>{SystemEntry(ERROR_INVALID_DATA, _T("CQRegistry::SetValue")),
                                written, Frame(_T("CQRegistry::SetValue"))}));
  EXPECT_EQ(GetRaw(HKEY_LOCAL_MACHINE, _T("System\\QTest\\Application\\App"), _T("TypesSupported"))
                .lResult,
            ERROR_FILE_NOT_FOUND);

  // An unknown root is refused before anything is written.
  const auto root = Raised([&] { CQRegistry::SetValue(_T("HKLM\\Software"), _T("V"), DWORD{1}); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(Entries(*root),
            (std::vector<Entry>{kInvalidParameter, Frame(_T("CQRegistry::RegOpenRegKey")),
                                Frame(_T("CQRegistry::SetValue"))}));
}

TEST_F(CQRegistryTest, AKeyThatCannotBeOpenedRaisesOnlyWhenAsked) {
  const LPCWSTR kPath = _T("HKEY_CURRENT_USER\\\\Software\\QTest\\Missing");
  EXPECT_FALSE(CQRegistry::RegOpenRegKey(kPath, false, false, false).IsOpen());
  EXPECT_FALSE(CQRegistry::RegOpenRegKey(kPath, false, true, false).IsOpen());

  const auto e = Raised([&] { CQRegistry::RegOpenRegKey(kPath, true, false, false); });
  ASSERT_TRUE(e.has_value());
  const Entry open = {_T("Failed to open registry key."), _T("2004"),
                      _T("CQRegistry::RegOpenRegKey"), kPath};
  EXPECT_EQ(Entries(*e),
            (std::vector<Entry>{SystemEntry(ERROR_FILE_NOT_FOUND, _T("CQRegistry::RegOpenRegKey")),
                                open, Frame(_T("CQRegistry::RegOpenRegKey"))}));
}

TEST_F(CQRegistryTest, AKeyThatCannotBeCreatedFailsTheWriteAndDefaultsTheReads) {
  // A plain file where the hives' directory belongs: no hive can be opened or created.
  const std::filesystem::path stateRoot = std::getenv("QCOMPAT_ROOT");
  std::filesystem::create_directories(stateRoot);
  { std::ofstream(stateRoot / "registry") << "not a directory"; }
  const LPCWSTR kPath = _T("HKEY_CURRENT_USER\\Software\\QTest");

  const auto e = Raised([&] { CQRegistry::SetValue(kPath, _T("V"), _T("text")); });
  ASSERT_TRUE(e.has_value());
  const std::vector<Entry> entries = Entries(*e);
  ASSERT_EQ(entries.size(), 4u);
  // The platform's own error comes first, in its COM form.
  EXPECT_EQ(entries[0].code.substr(0, 6), _T("-21470"));
  EXPECT_EQ(entries[0].function, _T("CQRegistry::RegOpenRegKey"));
  EXPECT_FALSE(entries[0].description.empty());
  EXPECT_EQ(entries[1], (Entry{_T("Failed to open registry key."), _T("2004"),
                               _T("CQRegistry::RegOpenRegKey"), kPath}));
  EXPECT_EQ(entries[2], Frame(_T("CQRegistry::RegOpenRegKey")));
  EXPECT_EQ(entries[3], Frame(_T("CQRegistry::SetValue")));

  EXPECT_EQ(CQRegistry::GetDWORDValue(kPath, _T("V"), kDefault), kDefault);
  EXPECT_EQ(CQRegistry::GetStringValue(kPath, _T("V")), _T(""));
}

TEST_F(CQRegistryTest, TheHolderClosesItsKey) {
  PutRaw(HKEY_CURRENT_USER, _T("Software\\QTest"), _T("V"), REG_DWORD, DwordBytes(5));
  HKEY hKey = nullptr;
  {
    CQRegKey key =
        CQRegistry::RegOpenRegKey(_T("HKEY_CURRENT_USER\\Software\\QTest"), true, false, false);
    ASSERT_TRUE(key.IsOpen());
    hKey = key.Get();
    DWORD dwType = 0;
    EXPECT_EQ(RegQueryValueExW(hKey, _T("V"), nullptr, &dwType, nullptr, nullptr), ERROR_SUCCESS);
    // A holder moved from gives its key up and closes nothing.
    CQRegKey moved = std::move(key);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(moved.Get(), hKey);
  }
  DWORD dwType = 0;
  EXPECT_EQ(RegQueryValueExW(hKey, _T("V"), nullptr, &dwType, nullptr, nullptr),
            ERROR_INVALID_HANDLE);

  // Opened for reading only, unless write access is asked for.
  CQRegKey reading =
      CQRegistry::RegOpenRegKey(_T("HKEY_CURRENT_USER\\Software\\QTest"), true, false, false);
  const Bytes one = DwordBytes(1);
  EXPECT_EQ(RegSetValueExW(reading.Get(), _T("V"), 0, REG_DWORD, one.data(), 4),
            ERROR_ACCESS_DENIED);
  CQRegKey writing =
      CQRegistry::RegOpenRegKey(_T("HKEY_CURRENT_USER\\Software\\QTest"), true, true, false);
  EXPECT_EQ(RegSetValueExW(writing.Get(), _T("V"), 0, REG_DWORD, one.data(), 4), ERROR_SUCCESS);
}

}  // namespace
