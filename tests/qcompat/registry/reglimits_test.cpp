// The platform's registry element limits: a key name of at most 255 characters, at most 512
// levels below a hive's root, a value name of at most 16,383 characters. What passes them is
// refused with ERROR_INVALID_PARAMETER and creates nothing.
#include <string>

#include "registry_fixture.h"

using regtest::Key;
using regtest::RegistryTest;

namespace {

// `levels` key names joined by backslashes.
std::u16string Chain(size_t levels, const std::u16string& name = u"k") {
  std::u16string path;
  for (size_t i = 0; i < levels; ++i) path += (i ? u"\\" : u"") + name;
  return path;
}

LONG CreateKey(HKEY root, const std::u16string& path, Key& key) {
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.ResetAndGetAddressOf(),
                         nullptr);
}

TEST_F(RegistryTest, KeyNamesHoldAtMost255Characters) {
  const std::u16string longest(255, u'n'), tooLong(256, u'n');
  Key key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\" + longest, key), ERROR_SUCCESS);
  EXPECT_TRUE(testsupport::KeyExists(HKEY_CURRENT_USER, (u"Software\\" + longest).c_str()));

  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\Fresh\\" + tooLong, key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.Get(), nullptr);
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, u"Software\\Fresh")) << "nothing on the way is created";
  EXPECT_EQ(
      RegOpenKeyExW(HKEY_CURRENT_USER, (u"Software\\" + tooLong).c_str(), 0, KEY_READ, key.ResetAndGetAddressOf()),
      ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, TreesGoAtMost512LevelsBelowTheHivesRoot) {
  Key deepest;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, Chain(512), deepest), ERROR_SUCCESS) << "one call may create them all";
  Key below;
  EXPECT_EQ(CreateKey(deepest.Get(), u"k", below), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(below.Get(), nullptr);

  // A path that would pass the limit creates none of its keys.
  Key middle = Open(HKEY_CURRENT_USER, Chain(500).c_str(), KEY_ALL_ACCESS);
  EXPECT_EQ(CreateKey(middle.Get(), Chain(13, u"m"), below), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(testsupport::KeyExists(middle.Get(), u"m"));
  EXPECT_EQ(CreateKey(middle.Get(), Chain(12, u"m"), below), ERROR_SUCCESS);

  // HKEY_CLASSES_ROOT lies two levels down in its hive (HKLM\Software\Classes).
  EXPECT_EQ(CreateKey(HKEY_CLASSES_ROOT, Chain(511), below), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateKey(HKEY_CLASSES_ROOT, Chain(510), below), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValueNamesHoldAtMost16383Characters) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Values");
  const std::u16string longest(16383, u'v'), tooLong(16384, u'v');
  ASSERT_EQ(Set(key.Get(), longest.c_str(), REG_DWORD, regtest::DwordBytes(1)), ERROR_SUCCESS);
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(Get(key.Get(), longest.c_str(), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, regtest::DwordBytes(1));

  EXPECT_EQ(Set(key.Get(), tooLong.c_str(), REG_DWORD, regtest::DwordBytes(2)), ERROR_INVALID_PARAMETER);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 1u);
}

}  // namespace
