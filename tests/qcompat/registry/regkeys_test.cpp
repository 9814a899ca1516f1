#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qcompat/kernel/kernel.h"
#include "registry_fixture.h"

using regtest::Key;
using regtest::RegistryTest;

namespace {

std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    const LONG error = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(error, ERROR_SUCCESS);
    if (error) break;
    names.emplace_back(name, size);
  }
  return names;
}

TEST_F(RegistryTest, CreateReportsNewThenExistingKeyAndOpenFindsIt) {
  DWORD disposition = 0;
  Key first, second;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, first.ResetAndGetAddressOf(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C", 0, nullptr, 0, KEY_READ, nullptr,
                            second.ResetAndGetAddressOf(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  Key opened;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C\\", 0, KEY_READ, opened.ResetAndGetAddressOf()),
            ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeyIsFileNotFoundAndLeavesResultNull) {
  HKEY key = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\\\Classes", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

// Paths are walked several components per statement: every length around a statement's share,
// read from a predefined key and from an opened one, found whatever the case, and missing when any
// one component is.
TEST_F(RegistryTest, PathsOfEveryLengthAreWalkedAndAMissingComponentAnywhereIsNotFound) {
  for (const size_t depth : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 25u}) {
    SCOPED_TRACE(depth);
    std::u16string below = u"Level0";  // the path below Software\Walk<depth>
    for (size_t i = 1; i < depth; ++i) below += u"\\Level" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    const std::u16string base = u"Software\\Walk" + std::u16string(1, static_cast<char16_t>(u'A' + depth % 26));
    Key leaf = Create(HKEY_CURRENT_USER, (base + u"\\" + below).c_str());
    ASSERT_EQ(Set(leaf.Get(), u"Depth", REG_DWORD, regtest::DwordBytes(static_cast<DWORD>(depth))), ERROR_SUCCESS);

    std::u16string upper = base + u"\\" + below;
    for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    Key parent = Open(HKEY_CURRENT_USER, base.c_str(), KEY_READ);
    for (const auto& [root, path] : {std::pair{HKEY_CURRENT_USER, base + u"\\" + below},
                                     std::pair{HKEY_CURRENT_USER, upper}, std::pair{parent.Get(), below}}) {
      DWORD value = 0, size = sizeof value;
      EXPECT_EQ(RegGetValueW(root, path.c_str(), u"depth", RRF_RT_REG_DWORD, nullptr, &value, &size), ERROR_SUCCESS);
      EXPECT_EQ(value, depth);
      EXPECT_EQ(RegGetValueW(root, path.c_str(), u"Absent", RRF_RT_ANY, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
      Key opened;
      EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, opened.ResetAndGetAddressOf()), ERROR_SUCCESS);
      DWORD type = 0;
      std::string bytes;
      EXPECT_EQ(Get(opened.Get(), u"Depth", type, bytes), ERROR_SUCCESS);
      EXPECT_EQ(bytes, regtest::DwordBytes(static_cast<DWORD>(depth)));
    }
    // Each component in turn replaced by a name that is not there.
    const std::u16string full = base + u"\\" + below;
    for (size_t cut = 0, start = 0; start <= full.size(); ++cut) {
      const size_t end = std::min(full.find(u'\\', start), full.size());
      const std::u16string missing = full.substr(0, start) + u"Missing" + full.substr(end);
      DWORD value = 0, size = sizeof value;
      EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, missing.c_str(), u"Depth", RRF_RT_REG_DWORD, nullptr, &value, &size),
                ERROR_FILE_NOT_FOUND)
          << "component " << cut;
      Key none;
      EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, missing.c_str(), 0, KEY_READ, none.ResetAndGetAddressOf()), ERROR_FILE_NOT_FOUND)
          << "component " << cut;
      start = end + 1;
    }
  }
}

TEST_F(RegistryTest, PredefinedKeyWithEmptySubkeyIsHandedBackAndClosesHarmlessly) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(key, HKEY_CURRENT_USER);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  Key software;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, software.ResetAndGetAddressOf()), ERROR_SUCCESS);
  EXPECT_EQ(HKEY_CLASSES_ROOT, reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xFFFFFFFF80000000ull)));
  EXPECT_EQ(HKEY_CURRENT_CONFIG, reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xFFFFFFFF80000005ull)));
}

TEST_F(RegistryTest, KeyNamesCompareWithoutCaseAndKeepTheirCase) {
  Create(HKEY_CURRENT_USER, u"Software\\MixedCase\\Ärger\\Ключ");
  Key opened = Open(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\äRGER\\КЛЮЧ", KEY_READ);
  ASSERT_NE(opened.Get(), nullptr);
  Key software = Open(HKEY_CURRENT_USER, u"software", KEY_READ);
  const auto names = SubkeyNames(software.Get());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], u"MixedCase");
  DWORD disposition = 0;
  Key again;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\MIXEDCASE", 0, nullptr, 0, KEY_READ, nullptr,
                  again.ResetAndGetAddressOf(), &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveNameOrder) {
  Key parent = Create(HKEY_CURRENT_USER, u"Software\\Order");
  for (const char16_t* name : {u"b", u"_x", u"C", u"a", u"B2"}) Create(parent.Get(), name);
  EXPECT_EQ(SubkeyNames(parent.Get()), (std::vector<std::u16string>{u"a", u"b", u"B2", u"C", u"_x"}));
  WCHAR small[2];
  DWORD size = 2;
  EXPECT_EQ(RegEnumKeyExW(parent.Get(), 2, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeyWithSubkeysAndDeleteTreeRemovesAll) {
  Create(HKEY_CURRENT_USER, u"Software\\Tree\\Child\\Grandchild");
  Key child = Open(HKEY_CURRENT_USER, u"Software\\Tree\\Child", KEY_ALL_ACCESS);
  EXPECT_EQ(Set(child.Get(), u"v", REG_SZ, regtest::Utf16Bytes(u"x")), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tree\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tree\\Child\\Grandchild"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tree", 0, KEY_READ, gone.ResetAndGetAddressOf()),
            ERROR_FILE_NOT_FOUND);

  // Calls through a handle to a key deleted meanwhile fail with ERROR_KEY_DELETED.
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(Get(child.Get(), u"v", type, bytes), ERROR_KEY_DELETED);
  EXPECT_EQ(Set(child.Get(), u"v", REG_SZ, regtest::Utf16Bytes(u"y")), ERROR_KEY_DELETED);
  Key sub;
  EXPECT_EQ(RegCreateKeyExW(child.Get(), u"New", 0, nullptr, 0, KEY_READ, nullptr, sub.ResetAndGetAddressOf(), nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child.Detach()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteTreeWithoutSubkeyEmptiesTheKeyButKeepsIt) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Emptied");
  Create(key.Get(), u"Sub\\Sub");
  Set(key.Get(), u"v", REG_DWORD, regtest::DwordBytes(1));
  EXPECT_EQ(RegDeleteTreeW(key.Get(), nullptr), ERROR_SUCCESS);
  DWORD subkeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
}

TEST_F(RegistryTest, ClassesRootIsTheViewOfMachineSoftwareClasses) {
  Key viaClasses = Create(HKEY_CLASSES_ROOT, u"CLSID\\{11525a84-ed3d-4611-818b-3dacbc303a16}\\InprocServer32");
  ASSERT_EQ(Set(viaClasses.Get(), nullptr, REG_SZ, regtest::Utf16Bytes(u"/opt/libkevent.so")), ERROR_SUCCESS);
  Key viaMachine = Open(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\Classes\\CLSID\\{11525A84-ED3D-4611-818B-3DACBC303A16}\\InprocServer32", KEY_READ);
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Get(viaMachine.Get(), u"", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, regtest::Utf16Bytes(u"/opt/libkevent.so"));

  // The keys the view hangs on cannot be deleted; what is below them can.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  Key classes = Open(HKEY_LOCAL_MACHINE, u"Software\\Classes", KEY_READ);
  EXPECT_TRUE(SubkeyNames(classes.Get()).empty());
}

TEST_F(RegistryTest, PredefinedRootsAreSeparateHives) {
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CURRENT_CONFIG};
  for (HKEY root : roots) Create(root, u"Only");
  Key onlyHere = Open(HKEY_USERS, u"Only", KEY_SET_VALUE);
  Set(onlyHere.Get(), u"mark", REG_DWORD, regtest::DwordBytes(3));
  for (HKEY root : roots) {
    Key key = Open(root, u"Only", KEY_READ);
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(Get(key.Get(), u"mark", type, bytes), root == HKEY_USERS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(RegistryTest, QueryInfoReportsCountsAndLongestNames) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Info");
  Create(key.Get(), u"abc");
  Create(key.Get(), u"abcdefg");
  Set(key.Get(), u"name12345", REG_BINARY, std::string(17, 'x'));
  Set(key.Get(), u"n", REG_DWORD, regtest::DwordBytes(1));
  DWORD subkeys = 0, maxSubkey = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                             &maxValueName, &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxSubkey, 7u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 9u);
  EXPECT_EQ(maxValue, 17u);
  EXPECT_GT(written.dwHighDateTime, 0u);
}

ULONGLONG Ticks(const FILETIME& time) { return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// The system time, once it has moved past `after`: a change made now is known to be later.
ULONGLONG TimeAfter(ULONGLONG after) {
  for (;;) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (Ticks(now) > after) return Ticks(now);
  }
}

// A key's last write time as its own handle and as its parent's enumeration report it.
std::pair<ULONGLONG, ULONGLONG> WriteTimes(HKEY parent, HKEY key) {
  FILETIME own{}, listed{};
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &own),
            ERROR_SUCCESS);
  WCHAR name[64];
  DWORD size = 64;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &size, nullptr, nullptr, nullptr, &listed), ERROR_SUCCESS);
  return {Ticks(own), Ticks(listed)};
}

// Every change of a key or of what it holds is its last write: setting, replacing and deleting a
// value, adding and removing a subkey; reading changes nothing.
TEST_F(RegistryTest, EveryChangeOfAKeyIsItsLastWriteTime) {
  Key parent = Create(HKEY_CURRENT_USER, u"Software\\Times");
  Key key = Create(parent.Get(), u"Key");
  const std::function<LONG()> changes[] = {
      [&] { return Set(key.Get(), u"v", REG_DWORD, regtest::DwordBytes(1)); },
      [&] { return Set(key.Get(), u"V", REG_SZ, regtest::Utf16Bytes(u"again")); },
      [&] { return Set(key.Get(), u"w", REG_DWORD, regtest::DwordBytes(2)); },
      [&] { return RegDeleteValueW(key.Get(), u"v"); },
      [&] {
        Key sub;
        return RegCreateKeyExW(key.Get(), u"Sub", 0, nullptr, 0, KEY_READ, nullptr, sub.ResetAndGetAddressOf(), nullptr);
      },
      [&] { return RegDeleteKeyW(key.Get(), u"Sub"); },
      [&] { return Set(key.Get(), u"w", REG_DWORD, regtest::DwordBytes(3)); },
  };
  ULONGLONG last = WriteTimes(parent.Get(), key.Get()).first;
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    const ULONGLONG before = TimeAfter(last);
    ASSERT_EQ(changes[i](), ERROR_SUCCESS);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto [own, listed] = WriteTimes(parent.Get(), key.Get());
    EXPECT_GE(own, before);
    EXPECT_LE(own, Ticks(now));
    EXPECT_EQ(listed, own);
    last = own;
  }
  TimeAfter(last);
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Get(key.Get(), u"w", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(WriteTimes(parent.Get(), key.Get()).first, last);
}

// The rights a handle was opened with decide what it may do, as on the platform.
struct AccessCase {
  const char* name;
  REGSAM sam;
  std::function<LONG(HKEY)> operation;
  LONG expected;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class KeyAccess : public RegistryTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(KeyAccess, HandleRightsDecide) {
  Key setup = Create(HKEY_CURRENT_USER, u"Software\\Access");
  Set(setup.Get(), u"v", REG_DWORD, regtest::DwordBytes(1));
  Create(setup.Get(), u"Sub");
  Key key = Open(HKEY_CURRENT_USER, u"Software\\Access", GetParam().sam);
  ASSERT_NE(key.Get(), nullptr);
  EXPECT_EQ(GetParam().operation(key.Get()), GetParam().expected);
}

LONG SetValue(HKEY key) { return RegistryTest::Set(key, u"w", REG_DWORD, regtest::DwordBytes(2)); }
LONG DeleteValue(HKEY key) { return RegDeleteValueW(key, u"v"); }
LONG QueryValue(HKEY key) { return RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr); }
LONG EnumKey(HKEY key) {
  WCHAR name[16];
  DWORD size = 16;
  return RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
}
LONG EnumValue(HKEY key) {
  WCHAR name[16];
  DWORD size = 16;
  return RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
}
LONG EmptyTree(HKEY key) { return RegDeleteTreeW(key, nullptr); }
// Creating below a handle checks the parent key, not the handle's rights: a path is created
// through parents opened for reading.
LONG CreateSubkey(HKEY key) {
  Key sub;
  return RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_READ, nullptr, sub.ResetAndGetAddressOf(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, KeyAccess,
    ::testing::Values(AccessCase{"ReadCannotSet", KEY_READ, SetValue, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadCannotDeleteValue", KEY_READ, DeleteValue, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadQueries", KEY_READ, QueryValue, ERROR_SUCCESS},
                      AccessCase{"ReadEnumerates", KEY_READ, EnumKey, ERROR_SUCCESS},
                      AccessCase{"ReadCannotEmptyTree", KEY_READ, EmptyTree, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadCreatesSubkey", KEY_READ, CreateSubkey, ERROR_SUCCESS},
                      AccessCase{"ViewFlagIsIgnored", KEY_READ | KEY_WOW64_32KEY, QueryValue, ERROR_SUCCESS},
                      AccessCase{"SetValueCannotQuery", KEY_SET_VALUE, QueryValue, ERROR_ACCESS_DENIED},
                      AccessCase{"SetValueSets", KEY_SET_VALUE, SetValue, ERROR_SUCCESS},
                      AccessCase{"QueryCannotEnumerateKeys", KEY_QUERY_VALUE, EnumKey, ERROR_ACCESS_DENIED},
                      AccessCase{"EnumerateCannotEnumerateValues", KEY_ENUMERATE_SUB_KEYS, EnumValue,
                                 ERROR_ACCESS_DENIED},
                      AccessCase{"WriteCannotQuery", KEY_WRITE, QueryValue, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadWriteSets", KEY_READ | KEY_WRITE, SetValue, ERROR_SUCCESS},
                      AccessCase{"GenericReadCannotSet", GENERIC_READ, SetValue, ERROR_ACCESS_DENIED},
                      AccessCase{"GenericWriteSets", GENERIC_WRITE, SetValue, ERROR_SUCCESS},
                      AccessCase{"AllAccessEmptiesTree", KEY_ALL_ACCESS, EmptyTree, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// A key handle that is not open, or not a key at all, is refused, never followed.
TEST_F(RegistryTest, InvalidHandlesAreRefusedAndOtherHandleKindsLeftAlone) {
  Key closedKey = Create(HKEY_CURRENT_USER, u"Software\\Closed");
  const HKEY closed = closedKey.Detach();
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const HKEY invalid[] = {nullptr, closed, reinterpret_cast<HKEY>(0x123456), reinterpret_cast<HKEY>(event),
                          HKEY_PERFORMANCE_DATA};
  for (HKEY key : invalid) {
    SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(key));
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"x", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(key, u"x", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(QueryValue(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetValue(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(EnumKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteTreeW(key, u"x"), ERROR_INVALID_HANDLE);
    if (key != HKEY_PERFORMANCE_DATA) {
      EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    }
  }
  EXPECT_TRUE(CloseHandle(event));  // RegCloseKey did not close it
}

}  // namespace
