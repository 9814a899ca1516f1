#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "registry_fixture.h"
#include "support/child_program.h"

using regtest::DwordBytes;
using regtest::Key;
using regtest::RegistryTest;

namespace {

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 0777;
}

TEST_F(RegistryTest, UserHiveIsPrivateAndMachineHiveReadable) {
  const mode_t old = ::umask(0);  // the modes must not depend on the caller's umask
  Create(HKEY_CURRENT_USER, u"Software\\Mode");
  Create(HKEY_LOCAL_MACHINE, u"Software\\Mode");
  ::umask(old);
  EXPECT_EQ(ModeOf(UserHiveFile()), 0600u);
  EXPECT_EQ(ModeOf(HiveFile("machine.db")), 0644u);
}

TEST_F(RegistryTest, HivesFollowTheStateRootOfEachCall) {
  Key key = Create(HKEY_CURRENT_USER, u"Software\\Rooted");
  ASSERT_EQ(Set(key.Get(), u"v", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
  testsupport::TempDir other;
  {
    testsupport::ScopedEnv root("QCOMPAT_ROOT", other.str());
    Key elsewhere;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Rooted", 0, KEY_READ, elsewhere.ResetAndGetAddressOf()),
              ERROR_FILE_NOT_FOUND);
    // A key opened before the switch stays in its own hive.
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(Get(key.Get(), u"v", type, bytes), ERROR_SUCCESS);
  }
  Key back = Open(HKEY_CURRENT_USER, u"Software\\Rooted", KEY_READ);
  EXPECT_NE(back.Get(), nullptr);
}

// A hive file that is not ours is reported, never trusted.
TEST_F(RegistryTest, CorruptOrForeignHiveIsBadDb) {
  std::filesystem::create_directories(UserHiveFile().parent_path());
  {
    std::ofstream garbage(UserHiveFile(), std::ios::binary);
    garbage << std::string(8192, '\x5a');
  }
  Key key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, key.ResetAndGetAddressOf()), ERROR_BADDB);
  EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_DWORD, nullptr, 0), ERROR_BADDB);

  sqlite3* db = nullptr;
  const std::string machine = HiveFile("machine.db").string();
  ASSERT_EQ(sqlite3_open(machine.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE keys(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, key.ResetAndGetAddressOf()), ERROR_BADDB);
}

// A hive made before values carried their own write time: read as it is, and gains the column when
// opened, so that writes work and older builds still read the file.
TEST_F(RegistryTest, HiveWithoutValueTimesIsReadAndGainsThem) {
  std::filesystem::create_directories(UserHiveFile().parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserHiveFile().c_str(), &db), SQLITE_OK);
  // The first layout: UTF-16LE names, folded names big-endian upper case.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL;"
                         "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name BLOB NOT NULL,"
                         " folded BLOB NOT NULL, class BLOB NOT NULL DEFAULT x'', options INTEGER NOT NULL DEFAULT 0,"
                         " written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, folded));"
                         "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
                         " folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, folded));"
                         "INSERT INTO keys(parent, name, folded, options) VALUES(NULL, x'', x'', 2147483648);"
                         "INSERT INTO keys(parent, name, folded, written) VALUES(1, x'53006f00', x'0053004f', 7);"
                         "INSERT INTO vals(key, name, folded, type, data) VALUES(2, x'7600', x'0056', 4, x'2a000000');"
                         "PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  DWORD value = 0, size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"so", u"V", RRF_RT_REG_DWORD, nullptr, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  Key key = Open(HKEY_CURRENT_USER, u"So", KEY_ALL_ACCESS);
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(written.dwLowDateTime, 7u);  // the key's own time: its value has none
  ASSERT_EQ(Set(key.Get(), u"v", REG_DWORD, DwordBytes(43)), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_GT(written.dwHighDateTime, 0u);

  ASSERT_EQ(sqlite3_open(UserHiveFile().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE written > 0", -1, &query, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  EXPECT_EQ(std::string(static_cast<const char*>(sqlite3_column_blob(query, 0)), 4), DwordBytes(43));
  sqlite3_finalize(query);
  sqlite3_close(db);
}

// Two processes writing the same hive at once, into the same keys, wait for each other instead of
// failing, and lose nothing.
TEST_F(RegistryTest, TwoProcessesWritingOneHiveLoseNothing) {
  constexpr int kCount = 500;
  Create(HKEY_CURRENT_USER, u"Software\\Race");
  testsupport::ChildProgram first({QCOMPAT_REGISTRY_WRITER, "first", std::to_string(kCount)});
  testsupport::ChildProgram second({QCOMPAT_REGISTRY_WRITER, "second", std::to_string(kCount)});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(first.ReadAll(std::chrono::seconds(60)), "");
  EXPECT_EQ(second.ReadAll(std::chrono::seconds(60)), "");
  EXPECT_EQ(first.Wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(second.Wait(std::chrono::seconds(10)), 0);

  Key race = Open(HKEY_CURRENT_USER, u"Software\\Race", KEY_READ);
  DWORD subkeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(race.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, static_cast<DWORD>(kCount));
  EXPECT_EQ(values, static_cast<DWORD>(2 * kCount));
  for (int i = 0; i < kCount; i += 97) {
    const std::string path = "k" + std::to_string(i);
    Key sub = Open(race.Get(), std::u16string(path.begin(), path.end()).c_str(), KEY_READ);
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(Get(sub.Get(), u"first", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, DwordBytes(static_cast<DWORD>(i)));
    EXPECT_EQ(Get(sub.Get(), u"second", type, bytes), ERROR_SUCCESS);
  }
}

}  // namespace
