#include <string>
#include <vector>

#include "registry_fixture.h"

using regtest::DwordBytes;
using regtest::Key;
using regtest::RegistryTest;
using regtest::Utf16Bytes;

namespace {

// Values are stored as type plus bytes exactly as written, whatever the type promises.
struct RawCase {
  const char* name;
  DWORD type;
  std::string bytes;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawValues : public RegistryTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawValues, ReadBackExactlyAsWrittenWithSizeQueryAndMoreData) {
  const RawCase& c = GetParam();
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Raw");
  ASSERT_EQ(Set(key.Get(), u"value", c.type, c.bytes), ERROR_SUCCESS);

  DWORD type = 0xFFFF, size = 0;
  ASSERT_EQ(RegQueryValueExW(key.Get(), u"value", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(size, c.bytes.size());

  std::string buffer(c.bytes.size() + 4, '\x7f');
  size = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(RegQueryValueExW(key.Get(), u"value", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(buffer.substr(0, size), c.bytes);
  EXPECT_EQ(buffer.substr(size), std::string(4, '\x7f'));  // nothing written past the data

  if (!c.bytes.empty()) {
    size = static_cast<DWORD>(c.bytes.size() - 1);
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"value", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, c.bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RawValues,
    ::testing::Values(RawCase{"String", REG_SZ, Utf16Bytes(u"hello")},
                      RawCase{"StringWithoutNul", REG_SZ, Utf16Bytes(u"abc", false)},
                      RawCase{"StringOfOddLength", REG_SZ, std::string("a\0b\0c", 5)},
                      RawCase{"EmptyString", REG_SZ, std::string()},
                      RawCase{"ExpandString", REG_EXPAND_SZ, Utf16Bytes(u"%TEMP%\\x")},
                      RawCase{"MultiString", REG_MULTI_SZ, Utf16Bytes(u"a") + Utf16Bytes(u"b") + std::string(2, '\0')},
                      RawCase{"Dword", REG_DWORD, DwordBytes(0x2a)},
                      RawCase{"ShortDword", REG_DWORD, std::string("\x01\x02\x03", 3)},
                      RawCase{"Qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
                      RawCase{"BinaryWithZeros", REG_BINARY, std::string("\0\xff\0", 3)},
                      RawCase{"LargeBinary", REG_BINARY, std::string(100000, '\x5a')},
                      RawCase{"UnnamedType", 0x12345678, std::string("xyz")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MissingValueIsFileNotFoundAndDefaultValueIsTheEmptyName) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Values");
  EXPECT_EQ(RegQueryValueExW(key.Get(), u"missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Set(key.Get(), nullptr, REG_SZ, Utf16Bytes(u"default")), ERROR_SUCCESS);
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(Get(key.Get(), u"", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(u"default"));
  EXPECT_EQ(RegDeleteValueW(key.Get(), u""), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.Get(), u""), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key.Get(), u"x", reinterpret_cast<LPDWORD>(&type), nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);  // lpReserved must be null
}

TEST_F(RegistryTest, ValueNamesCompareWithoutCaseKeepTheirCaseAndPosition) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Names");
  Set(key.Get(), u"Zeta", REG_DWORD, DwordBytes(1));
  Set(key.Get(), u"Alpha", REG_DWORD, DwordBytes(2));
  Set(key.Get(), u"Mid", REG_DWORD, DwordBytes(3));
  Set(key.Get(), u"ZETA", REG_SZ, Utf16Bytes(u"replaced"));

  std::vector<std::u16string> names;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD size = 64;
    if (RegEnumValueW(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"Alpha", u"Mid"}));  // creation order
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Get(key.Get(), u"zeta", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, Utf16Bytes(u"replaced"));
}

TEST_F(RegistryTest, EnumValueReportsSizesAndMoreData) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Enum");
  Set(key.Get(), u"LongName", REG_BINARY, std::string(10, 'b'));
  WCHAR name[4];
  DWORD nameSize = 4, dataSize = 0, type = 0;
  EXPECT_EQ(RegEnumValueW(key.Get(), 0, name, &nameSize, nullptr, &type, nullptr, &dataSize), ERROR_MORE_DATA);
  WCHAR longName[16];
  nameSize = 16;
  BYTE data[4];
  dataSize = 4;
  EXPECT_EQ(RegEnumValueW(key.Get(), 0, longName, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 10u);
  EXPECT_EQ(RegEnumValueW(key.Get(), 1, longName, &nameSize, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// RegGetValueW filters by type and hands out terminated strings.
struct GetCase {
  const char* name;
  DWORD storedType;
  std::string stored;
  DWORD flags;
  LONG expected;
  DWORD type;
  std::string bytes;
};

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class GetValue : public RegistryTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetValue, FiltersAndTerminates) {
  const GetCase& c = GetParam();
  testsupport::ScopedEnv variable("QREGTEST_VAR", "expanded");
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Get\\Sub");
  Set(key.Get(), u"v", c.storedType, c.stored);
  std::string buffer(64, '\x7f');
  DWORD type = 0, size = static_cast<DWORD>(buffer.size());
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get\\Sub", u"v", c.flags, &type, buffer.data(), &size),
            c.expected);
  if (c.expected == ERROR_SUCCESS) {
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(buffer.substr(0, size), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, GetValue,
    ::testing::Values(
        GetCase{"DwordAsDword", REG_DWORD, DwordBytes(7), RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, DwordBytes(7)},
        GetCase{"StringAsDword", REG_SZ, Utf16Bytes(u"7"), RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE, 0, ""},
        GetCase{"ShortDword", REG_DWORD, std::string("\x01\x02", 2), RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, ""},
        GetCase{"BinaryOfFourAsDword", REG_BINARY, DwordBytes(9), RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY,
                DwordBytes(9)},
        GetCase{"StringWithoutNulIsTerminated", REG_SZ, Utf16Bytes(u"ab", false), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
                Utf16Bytes(u"ab")},
        GetCase{"ExpandStringUnexpanded", REG_EXPAND_SZ, Utf16Bytes(u"%QREGTEST_VAR%"),
                RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, Utf16Bytes(u"%QREGTEST_VAR%")},
        GetCase{"ExpandStringExpanded", REG_EXPAND_SZ, Utf16Bytes(u"<%QREGTEST_VAR%>"), RRF_RT_ANY, ERROR_SUCCESS,
                REG_SZ, Utf16Bytes(u"<expanded>")},
        GetCase{"ExpandAloneNeedsNoExpand", REG_EXPAND_SZ, Utf16Bytes(u"x"), RRF_RT_REG_EXPAND_SZ,
                ERROR_INVALID_PARAMETER, 0, ""},
        GetCase{"ExpandStringExpandedIsAString", REG_EXPAND_SZ, Utf16Bytes(u"<%QREGTEST_VAR%>"), RRF_RT_REG_SZ,
                ERROR_SUCCESS, REG_SZ, Utf16Bytes(u"<expanded>")},
        GetCase{"ExpandStringUnexpandedIsNoString", REG_EXPAND_SZ, Utf16Bytes(u"x"), RRF_RT_REG_SZ | RRF_NOEXPAND,
                ERROR_UNSUPPORTED_TYPE, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, GetValueSizeQueryAndZeroOnFailure) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Get");
  Set(key.Get(), u"s", REG_SZ, Utf16Bytes(u"abc"));
  DWORD size = 0;
  EXPECT_EQ(RegGetValueW(key.Get(), nullptr, u"s", RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  char small[4] = {1, 1, 1, 1};
  size = sizeof small;
  EXPECT_EQ(RegGetValueW(key.Get(), nullptr, u"s", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::string(small, 4), std::string(4, '\0'));
}

TEST_F(RegistryTest, OldFormsWorkOnTheDefaultValue) {
  ASSERT_EQ(RegSetValueW(HKEY_CURRENT_USER, u"Software\\Old\\Sub", REG_SZ, u"text", 0), ERROR_SUCCESS);
  WCHAR text[16];
  LONG size = sizeof text;
  ASSERT_EQ(RegQueryValueW(HKEY_CURRENT_USER, u"Software\\Old\\Sub", text, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"text");
  EXPECT_EQ(size, 10);
  size = sizeof text;
  ASSERT_EQ(RegQueryValueW(HKEY_CURRENT_USER, u"Software\\Old", text, &size), ERROR_SUCCESS);  // unset: empty
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_EQ(RegSetValueW(HKEY_CURRENT_USER, u"Software\\Old", REG_DWORD, u"x", 0), ERROR_INVALID_PARAMETER);

  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, HKEY_CURRENT_USER);
  Key sub;
  EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Old\\Sub", sub.ResetAndGetAddressOf()), ERROR_SUCCESS);
  WCHAR name[8];
  Key old;
  ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Old", old.ResetAndGetAddressOf()), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyW(old.Get(), 0, name, 8), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Sub");
}

}  // namespace
