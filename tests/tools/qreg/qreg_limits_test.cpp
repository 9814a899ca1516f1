// qreg at the registry's limits: a hive deeper than the registry allows (written past the Reg*
// functions, as an older build could) is walked no deeper than 512 levels and deleted whole, and
// an import of names or levels the registry refuses names the line and writes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qcompat/registry/registry.h"
#include "support/captured_process.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace {

using testsupport::KeyExists;
using testsupport::ProcessResult;

constexpr char kTooDeep[] = "ERROR: The key tree is nested deeper than the registry allows (512 levels).\n";

class QregLimits : public testsupport::StateTest {
 protected:
  static ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), QREG_PATH);
    return testsupport::RunCaptured(args, "", std::chrono::seconds(120));
  }
  std::string TempFile(const std::string& name) const { return (root().path() / name).string(); }

  // HKCU\Software\Deep with a chain of `levels` keys named k below it, written straight into the
  // hive's database.
  void WriteDeepChain(int levels) {
    CQRegKey deep;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, _T("Software\\Deep"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              deep.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    const auto hive = root().path() / "root" / "registry" / ("user-" + std::to_string(::getuid()) + ".db");
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(hive.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    ASSERT_EQ(opened, SQLITE_OK);
    sqlite3_busy_timeout(db.get(), 10000);
    // Names are stored as written (UTF-16LE) and found by their folded, big-endian form: here
    // those of Software, Deep and k. Key i of the chain gets the id after its parent's.
    const char* sql =
        "INSERT INTO keys(id, parent, name, folded) "
        "WITH RECURSIVE "
        "  deep(id) AS (SELECT d.id FROM keys s JOIN keys d ON d.parent = s.id WHERE s.parent = 1 "
        "    AND s.folded = x'0053004F004600540057004100520045' AND d.folded = x'0044004500450050'), "
        "  base(first) AS (SELECT max(id) + 1 FROM keys), "
        "  chain(id, parent) AS (SELECT first, (SELECT id FROM deep) FROM base "
        "    UNION ALL SELECT chain.id + 1, chain.id FROM chain, base WHERE chain.id + 1 < first + ?1) "
        "SELECT id, parent, x'6B00', x'004B' FROM chain";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> insert(statement, sqlite3_finalize);
    sqlite3_bind_int(insert.get(), 1, levels);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db.get());
    ASSERT_EQ(sqlite3_changes(db.get()), levels);
  }
};

// Deep enough that one stack frame per level overflows the stack, also without a sanitizer.
constexpr int kDeepChain = 100000;

TEST_F(QregLimits, WalksOfATreeDeeperThanTheRegistryAllowsStopAt512Levels) {
  WriteDeepChain(kDeepChain);
  // Deep is level 2 (Software is 1), so the walk shows 510 keys below it and refuses the next.
  std::string deepest = "HKEY_CURRENT_USER\\Software\\Deep";
  for (int i = 0; i < 510; ++i) deepest += "\\k";

  const ProcessResult query = Run({"query", "HKCU\\Software\\Deep", "/s"});
  EXPECT_EQ(query.exitCode, 1);
  EXPECT_EQ(query.err, kTooDeep);
  ASSERT_GE(query.out.size(), deepest.size() + 2);
  EXPECT_EQ(query.out.substr(query.out.size() - deepest.size() - 2), deepest + "\n\n");

  const ProcessResult search = Run({"query", "HKCU\\Software\\Deep", "/v", "missing", "/s"});
  EXPECT_EQ(search.exitCode, 1);
  EXPECT_EQ(search.err, kTooDeep);

  const std::string file = TempFile("deep.reg");
  const ProcessResult exported = Run({"export", "HKCU\\Software\\Deep", file});
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_EQ(exported.err, kTooDeep);
  EXPECT_FALSE(std::ifstream(file).good()) << "no partial export";

  const ProcessResult deleted = Run({"delete", "HKCU\\Software\\Deep", "/f"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\Deep")));
}

struct ImportCase {
  const char* name;
  std::string keyLine;    // the second key of the file
  std::string valueLine;  // a value line below it
  const char* problem;
};

TEST_F(QregLimits, ImportOfWhatTheRegistryRefusesNamesTheLineAndWritesNothing) {
  std::string tooDeep = "[HKEY_CURRENT_USER";
  for (int i = 0; i < 513; ++i) tooDeep += "\\k";
  std::string classesTooDeep = "[HKEY_CLASSES_ROOT";
  for (int i = 0; i < 511; ++i) classesTooDeep += "\\k";
  const std::vector<ImportCase> cases = {
      {"key name", "[HKEY_CURRENT_USER\\Software\\" + std::string(256, 'n') + "]", "", "a key name is longer than 255 characters"},
      {"levels", tooDeep + "]", "", "the key lies deeper than 512 levels"},
      {"levels below the classes root", classesTooDeep + "]", "", "the key lies deeper than 512 levels"},
      {"value name", "[HKEY_CURRENT_USER\\Software\\Second]", "\"" + std::string(16384, 'v') + "\"=dword:1",
       "a value name is longer than 16383 characters"},
  };
  for (const ImportCase& c : cases) {
    const std::string file = TempFile("limits.reg");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\First]\r\n\"v\"=dword:1\r\n\r\n"
        << c.keyLine << "\r\n" << c.valueLine << "\r\n";
    const ProcessResult r = Run({"import", file});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    const std::string line = c.valueLine.empty() ? "6" : "7";
    EXPECT_EQ(r.err, "ERROR: Invalid registry file, line " + line + ": " + c.problem + ".\n") << c.name;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\First"))) << c.name;
  }
}

}  // namespace
