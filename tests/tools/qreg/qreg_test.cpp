// qreg end to end: the built tool against the test's own state root, checked through the Reg*
// functions and the tool's own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "qcompat/registry/registry.h"
#include "support/captured_process.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace {

using testsupport::DwordBytes;
using testsupport::KeyExists;
using testsupport::ProcessResult;
using testsupport::Utf16Bytes;

constexpr char kSuccess[] = "The operation completed successfully.\n";
constexpr char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

// Every key below a key with its values (name, type, bytes), by path; for comparing whole trees.
using Snapshot = std::map<CQWString, std::vector<std::tuple<CQWString, DWORD, std::string>>>;

void TakeSnapshot(HKEY key, const CQWString& path, Snapshot& out) {
  auto& values = out[path];
  WCHAR name[512];
  std::string data(200000, '\0');
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 512, dataSize = static_cast<DWORD>(data.size()), type = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &dataSize)) break;
    values.emplace_back(CQWString(name, nameSize), type, data.substr(0, dataSize));
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 512;
    if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr)) break;
    CQRegKey child;
    ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, child.ResetAndGetAddressOf()), ERROR_SUCCESS);
    TakeSnapshot(child.Get(), path + _T("\\") + CQWString(name, nameSize), out);
  }
}

class Qreg : public testsupport::StateTest {
 protected:
  static ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), QREG_PATH);
    return testsupport::RunCaptured(args);
  }
  static void Write(HKEY root, const WCHAR* path, const WCHAR* name, DWORD type, const std::string& bytes) {
    CQRegKey key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    if (name) {
      ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size())),
                ERROR_SUCCESS);
    }
  }
  // ERROR_SUCCESS with the value's type and bytes, or the error.
  static LONG Read(HKEY root, const WCHAR* path, const WCHAR* name, DWORD& type, std::string& bytes) {
    CQRegKey key;
    if (LONG error = RegOpenKeyExW(root, path, 0, KEY_READ, key.ResetAndGetAddressOf())) return error;
    DWORD size = 0;
    if (LONG error = RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size)) return error;
    bytes.assign(size, '\0');
    return RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(bytes.data()), &size);
  }
  std::string TempFile(const std::string& name) const { return (root().path() / name).string(); }
};

struct AddCase {
  const char* name;
  const char* typeArg;  // empty: no /t
  const char* data;
  const char* shown;
  DWORD type;
  std::string bytes;
};

void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class QregAdd : public Qreg, public ::testing::WithParamInterface<AddCase> {};

TEST_P(QregAdd, StoresTheTypesBytesAndQueryShowsThemAsTheRegToolDoes) {
  const AddCase& c = GetParam();
  std::vector<std::string> args = {"add", "HKCU\\Software\\T", "/v", "Val", "/d", c.data};
  if (*c.typeArg) args.insert(args.end(), {"-T", c.typeArg});
  const ProcessResult added = Run(args);
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, kSuccess);
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\T"), _T("Val"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(bytes, c.bytes);
  const ProcessResult query = Run({"query", "hkey_current_user\\Software\\T", "/V", "val"});
  EXPECT_EQ(query.exitCode, 0);
  EXPECT_EQ(query.out, std::string("\nHKEY_CURRENT_USER\\Software\\T\n    Val    ") + c.typeArg + (*c.typeArg ? "" : "REG_SZ") +
                           "    " + c.shown + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Types, QregAdd,
    ::testing::Values(AddCase{"DefaultIsString", "", "hello", "hello", REG_SZ, Utf16Bytes(_T("hello"))},
                      AddCase{"String", "REG_SZ", "a b", "a b", REG_SZ, Utf16Bytes(_T("a b"))},
                      AddCase{"DwordDecimal", "REG_DWORD", "42", "0x2a", REG_DWORD, DwordBytes(42)},
                      AddCase{"DwordHex", "REG_DWORD", "0xFFFFFFFF", "0xffffffff", REG_DWORD, DwordBytes(0xFFFFFFFF)},
                      AddCase{"Qword", "REG_QWORD", "0x123456789a", "0x123456789a", REG_QWORD,
                              std::string("\x9a\x78\x56\x34\x12\0\0\0", 8)},
                      AddCase{"Binary", "REG_BINARY", "0102ff", "0102FF", REG_BINARY, std::string("\x01\x02\xff", 3)},
                      AddCase{"MultiString", "REG_MULTI_SZ", "a\\0bc", "a\\0bc", REG_MULTI_SZ,
                              Utf16Bytes(_T("a")) + Utf16Bytes(_T("bc")) + std::string(2, '\0')},
                      AddCase{"ExpandString", "REG_EXPAND_SZ", "%TEMP%\\x", "%TEMP%\\x", REG_EXPAND_SZ,
                              Utf16Bytes(_T("%TEMP%\\x"))},
                      AddCase{"BigEndianDword", "REG_DWORD_BIG_ENDIAN", "0x01020304", "0x1020304", REG_DWORD_BIG_ENDIAN,
                              std::string("\x01\x02\x03\x04", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Qreg, RefusesDataTheTypeCannotHold) {
  const std::vector<std::vector<std::string>> cases = {
      {"/t", "REG_DWORD", "/d", "x"},      {"/t", "REG_DWORD", "/d", "4294967296"},
      {"/t", "REG_BINARY", "/d", "abc"},   {"/t", "REG_BINARY", "/d", "zz"},
      {"/t", "REG_NOSUCH", "/d", "1"},     {"/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
  };
  for (const auto& tail : cases) {
    std::vector<std::string> args = {"add", "HKCU\\Software\\Bad", "/v", "v"};
    args.insert(args.end(), tail.begin(), tail.end());
    const ProcessResult r = Run(args);
    SCOPED_TRACE(tail[1] + " " + tail[3]);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("ERROR: Invalid syntax.", 0), 0u) << r.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\Bad\\v")));
    DWORD type = 0;
    std::string bytes;
    EXPECT_NE(Read(HKEY_CURRENT_USER, _T("Software\\Bad"), _T("v"), type, bytes), ERROR_SUCCESS);
  }
}

TEST_F(Qreg, QueryListsValuesThenSubkeysAndRecursesWithS) {
  Write(HKEY_LOCAL_MACHINE, _T("Software\\Q"), _T("a"), REG_SZ, Utf16Bytes(_T("1")));
  Write(HKEY_LOCAL_MACHINE, _T("Software\\Q"), _T(""), REG_SZ, Utf16Bytes(_T("d")));
  Write(HKEY_LOCAL_MACHINE, _T("Software\\Q\\Sub2"), _T("n"), REG_DWORD, DwordBytes(7));
  Write(HKEY_LOCAL_MACHINE, _T("Software\\Q\\sub1"), nullptr, 0, "");

  const ProcessResult flat = Run({"query", "HKLM\\Software\\Q"});
  EXPECT_EQ(flat.exitCode, 0);
  EXPECT_EQ(flat.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Q\n    a    REG_SZ    1\n    (Default)    REG_SZ    d\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\Q\\sub1\nHKEY_LOCAL_MACHINE\\Software\\Q\\Sub2\n");
  const ProcessResult deep = Run({"QUERY", "HKLM\\Software\\Q\\", "-s"});
  EXPECT_EQ(deep.exitCode, 0);
  EXPECT_EQ(deep.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Q\n    a    REG_SZ    1\n    (Default)    REG_SZ    d\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\Q\\sub1\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\Q\\Sub2\n    n    REG_DWORD    0x7\n\n");
  const ProcessResult search = Run({"query", "HKLM\\Software\\Q", "/v", "N", "/s"});
  EXPECT_EQ(search.out, "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Sub2\n    n    REG_DWORD    0x7\n\nEnd of search: 1 match(es) found.\n");
  const ProcessResult unset = Run({"query", "HKLM\\Software\\Q\\sub1", "/ve"});
  EXPECT_EQ(unset.out, "\nHKEY_LOCAL_MACHINE\\Software\\Q\\sub1\n    (Default)    REG_SZ    (value not set)\n\n");
}

TEST_F(Qreg, FailuresExitWithOneAndSayWhy) {
  Write(HKEY_CURRENT_USER, _T("Software\\Here"), nullptr, 0, "");
  struct Case {
    std::vector<std::string> args;
    std::string errStart;
  };
  const std::vector<Case> cases = {
      {{"query", "HKCU\\Software\\Nope"}, kNotFound},
      {{"query", "HKCU\\Software\\Here", "/v", "nope"}, kNotFound},
      {{"delete", "HKCU\\Software\\Nope", "/f"}, kNotFound},
      {{"delete", "HKCU\\Software\\Here", "/v", "nope", "/f"}, kNotFound},
      {{"export", "HKCU\\Software\\Nope", TempFile("x.reg")}, kNotFound},
      {{"import", TempFile("missing.reg")}, "ERROR: Error opening the file."},
      {{"query", "HKXX\\Software"}, "ERROR: Invalid key name."},
      {{"query", "\\\\otherhost\\HKLM\\Software"}, "ERROR: Invalid key name."},
      {{"delete", "HKCU", "/f"}, "ERROR: Invalid key name."},
      {{"query"}, "ERROR: Invalid syntax."},
      {{"query", "HKCU", "/v"}, "ERROR: Invalid syntax."},
      {{"query", "HKCU", "/v", "a", "/ve"}, "ERROR: Invalid syntax."},
      {{"query", "HKCU", "/s", "/s"}, "ERROR: Invalid syntax."},
      {{"add", "HKCU\\Software\\X", "/q"}, "ERROR: Invalid syntax."},
      {{"frobnicate"}, "ERROR: Invalid syntax."},
      {{}, "ERROR: Invalid syntax."},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\X")));
}

// Without /f the tool asks; with standard input not a terminal it refuses and changes nothing.
TEST_F(Qreg, ConfirmationIsRefusedWithoutATerminalAndForcedWithF) {
  Write(HKEY_CURRENT_USER, _T("Software\\Keep"), _T("v"), REG_SZ, Utf16Bytes(_T("old")));
  Write(HKEY_CURRENT_USER, _T("Software\\Keep"), _T("w"), REG_SZ, Utf16Bytes(_T("other")));
  const std::string file = TempFile("exists.reg");
  std::ofstream(file) << "keep me";
  const std::vector<std::vector<std::string>> asking = {
      {"delete", "HKCU\\Software\\Keep"},
      {"delete", "HKCU\\Software\\Keep", "/v", "v"},
      {"delete", "HKCU\\Software\\Keep", "/va"},
      {"add", "HKCU\\Software\\Keep", "/v", "v", "/d", "new"},
      {"export", "HKCU\\Software\\Keep", file},
  };
  for (const auto& args : asking) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  }
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Keep"), _T("v"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(_T("old")));
  EXPECT_EQ(testsupport::ReadFileBytes(file), "keep me");

  EXPECT_EQ(Run({"add", "HKCU\\Software\\Keep", "/v", "v", "/d", "new", "/f"}).exitCode, 0);
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Keep"), _T("v"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(_T("new")));
  EXPECT_EQ(Run({"export", "HKCU\\Software\\Keep", file, "/y"}).exitCode, 0);
  EXPECT_NE(testsupport::ReadFileBytes(file), "keep me");
}

TEST_F(Qreg, DeleteRemovesOneValueTheDefaultAllValuesOrTheTree) {
  Write(HKEY_CURRENT_USER, _T("Software\\Del"), _T(""), REG_SZ, Utf16Bytes(_T("d")));
  Write(HKEY_CURRENT_USER, _T("Software\\Del"), _T("a"), REG_SZ, Utf16Bytes(_T("1")));
  Write(HKEY_CURRENT_USER, _T("Software\\Del"), _T("b"), REG_SZ, Utf16Bytes(_T("2")));
  Write(HKEY_CURRENT_USER, _T("Software\\Del\\Sub"), _T("c"), REG_SZ, Utf16Bytes(_T("3")));
  DWORD type = 0;
  std::string bytes;

  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Del", "/v", "A", "/f"}).out, kSuccess);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Del"), _T("a"), type, bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Del"), _T("b"), type, bytes), ERROR_SUCCESS);

  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Del", "/ve", "/f"}).exitCode, 0);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Del"), _T(""), type, bytes), ERROR_FILE_NOT_FOUND);

  Write(HKEY_CURRENT_USER, _T("Software\\Del"), _T("a"), REG_SZ, Utf16Bytes(_T("1")));
  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Del", "/va", "/f"}).exitCode, 0);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Del"), _T("b"), type, bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Del\\Sub"), _T("c"), type, bytes), ERROR_SUCCESS);

  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Del", "/f"}).exitCode, 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\Del")));
}

TEST_F(Qreg, ExportThenImportRestoresEveryValueExactly) {
  const WCHAR* key = _T("Software\\Exp");
  Write(HKEY_CURRENT_USER, key, _T(""), REG_SZ, Utf16Bytes(_T("default")));
  Write(HKEY_CURRENT_USER, key, _T("quote\"back\\slash"), REG_SZ, Utf16Bytes(_T("C:\\dir \"x\"")));
  Write(HKEY_CURRENT_USER, key, _T("oddString"), REG_SZ, std::string("a\0b", 3));
  Write(HKEY_CURRENT_USER, key, _T("noNul"), REG_SZ, Utf16Bytes(_T("abc"), false));
  Write(HKEY_CURRENT_USER, key, _T("emptyString"), REG_SZ, "");
  Write(HKEY_CURRENT_USER, key, _T("dword"), REG_DWORD, DwordBytes(0xDEADBEEF));
  Write(HKEY_CURRENT_USER, key, _T("shortDword"), REG_DWORD, std::string("\x01", 1));
  Write(HKEY_CURRENT_USER, key, _T("long"), REG_BINARY, std::string(300, '\xab'));
  Write(HKEY_CURRENT_USER, key, _T("expand"), REG_EXPAND_SZ, Utf16Bytes(_T("%PATH%")));
  Write(HKEY_CURRENT_USER, key, _T("multi"), REG_MULTI_SZ,
        Utf16Bytes(_T("x")) + Utf16Bytes(_T("y")) + std::string(2, '\0'));
  Write(HKEY_CURRENT_USER, key, _T("qword"), REG_QWORD, std::string(8, '\x11'));
  Write(HKEY_CURRENT_USER, key, _T("odd type"), 0x20, "zz");
  Write(HKEY_CURRENT_USER, _T("Software\\Exp\\Grüße\\Deep"), _T("ключ"), REG_SZ, Utf16Bytes(_T("значение")));
  Snapshot before;
  {
    CQRegKey k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, k.ResetAndGetAddressOf()), ERROR_SUCCESS);
    TakeSnapshot(k.Get(), _T(""), before);
  }

  const std::string file = TempFile("export.reg");
  const ProcessResult exported = Run({"export", "HKCU\\Software\\Exp", file});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const std::string text = testsupport::ReadFileBytes(file);
  EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(text.substr(2, 2 * 75), Utf16Bytes(_T("Windows Registry Editor Version 5.00\r\n\r\n")
                                               _T("[HKEY_CURRENT_USER\\Software\\Exp]\r\n@=\"default\"\r\n"),
                                               false)
                                        .substr(0, 2 * 75));

  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
  const ProcessResult imported = Run({"import", file});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.out, kSuccess);
  Snapshot after;
  CQRegKey k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, k.ResetAndGetAddressOf()), ERROR_SUCCESS);
  TakeSnapshot(k.Get(), _T(""), after);
  EXPECT_EQ(after, before);
}

TEST_F(Qreg, ImportReadsUtf8WithContinuationsCommentsAndDeletions) {
  Write(HKEY_CURRENT_USER, _T("Software\\Old"), _T("v"), REG_SZ, Utf16Bytes(_T("x")));
  Write(HKEY_CURRENT_USER, _T("Software\\Imp"), _T("Gone"), REG_SZ, Utf16Bytes(_T("x")));
  const std::string file = TempFile("utf8.reg");
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                                           "; a comment\n"
                                           "[HKEY_CURRENT_USER\\Software\\Imp]\n"
                                           "@=\"default\"\n"
                                           "\"Text\"=\"a \\\"quoted\\\" \\\\ path\"\n"
                                           "\"Num\"=dword:0000002A\n"
                                           "\"Bin\"=hex:01,02,\\\n"
                                           "  03,04\n"
                                           "\"Gone\"=-\n\n"
                                           "[HKCU\\Software\\Imp\\Sub]\n"
                                           "\"x\"=\"\xC3\xBC\"\n\n"
                                           "[-HKEY_CURRENT_USER\\Software\\Old]\n";
  const ProcessResult r = Run({"import", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp"), _T(""), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(_T("default")));
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp"), _T("Text"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(_T("a \"quoted\" \\ path")));
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp"), _T("Num"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::make_pair(type, bytes), std::make_pair(DWORD(REG_DWORD), DwordBytes(42)));
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp"), _T("Bin"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp"), _T("Gone"), type, bytes), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Imp\\Sub"), _T("x"), type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, Utf16Bytes(_T("\u00fc")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\Old")));
}

TEST_F(Qreg, MalformedImportNamesTheLineAndChangesNothing) {
  const std::string file = TempFile("bad.reg");
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Half]\r\n"
                                           "\"ok\"=\"1\"\r\n"
                                           "\"bad\"=dword:xyz\r\n";
  const ProcessResult r = Run({"import", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 5"), std::string::npos) << r.err;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\Half")));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[HKEY_CURRENT_USER\\Software\\Half]\r\n";
  EXPECT_EQ(Run({"import", file}).err, "ERROR: The specified file is not a registry file.\n");
}

// A file whose later block the registry refuses: the import is all or nothing, in the hive of
// the refusal and in the hives before it, and its message names what was refused.
struct RefusedImport {
  const char* name;
  const char* refusedBlock;
  const char* message;
};

void PrintTo(const RefusedImport& c, std::ostream* os) { *os << c.name; }

class QregRefusedImport : public Qreg, public ::testing::WithParamInterface<RefusedImport> {};

TEST_P(QregRefusedImport, KeepsNothingAndSaysWhatWasRefused) {
  Write(HKEY_CURRENT_USER, _T("Software\\Doomed"), _T("v"), REG_SZ, Utf16Bytes(_T("kept")));
  const std::string file = TempFile("refused.reg");
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\First]\r\n"
                                           "\"v\"=\"1\"\r\n\r\n"
                                           "[-HKEY_CURRENT_USER\\Software\\Doomed]\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Second]\r\n"
                                           "\"w\"=dword:00000002\r\n\r\n"
                                        << GetParam().refusedBlock << "\r\n";
  const ProcessResult r = Run({"import", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("ERROR: Error accessing the registry. Access to the object was refused. Refused: ") +
                       GetParam().message + ". Nothing was imported.\n");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _T("Software\\First")));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, _T("Software\\Second")));
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(Read(HKEY_CURRENT_USER, _T("Software\\Doomed"), _T("v"), type, bytes), ERROR_SUCCESS)
      << "its deletion undone";
  EXPECT_EQ(bytes, Utf16Bytes(_T("kept")));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, QregRefusedImport,
    ::testing::Values(RefusedImport{"WholeHive", "[-HKEY_CURRENT_USER]", "deleting the key HKEY_CURRENT_USER"},
                      RefusedImport{"KeyOfTheSystem", "[-HKEY_LOCAL_MACHINE\\Software]",
                                    "deleting the key HKEY_LOCAL_MACHINE\\Software"},
                      RefusedImport{"ViewOfTheMachineHive", "[-HKEY_LOCAL_MACHINE\\Software\\Second]\r\n\r\n"
                                                            "[-HKEY_CLASSES_ROOT]",
                                    "deleting the key HKEY_CLASSES_ROOT"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that another process deletes is gone for handles open here, too.
TEST_F(Qreg, KeyDeletedByTheToolIsKeyDeletedThroughAnOpenHandle) {
  Write(HKEY_CURRENT_USER, _T("Software\\Shared"), _T("v"), REG_DWORD, DwordBytes(1));
  CQRegKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, _T("Software\\Shared"), 0, KEY_ALL_ACCESS, key.ResetAndGetAddressOf()),
            ERROR_SUCCESS);
  ASSERT_EQ(Run({"delete", "HKCU\\Software\\Shared", "/f"}).exitCode, 0);
  EXPECT_EQ(RegQueryValueExW(key.Get(), _T("v"), nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
}

TEST_F(Qreg, ClassesRootIsTheMachinesSoftwareClasses) {
  ASSERT_EQ(Run({"add", "HKCR\\KEvent.Test\\CLSID", "/ve", "/d", "{x}"}).exitCode, 0);
  const ProcessResult r = Run({"query", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\KEvent.Test\\CLSID", "/ve"});
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\KEvent.Test\\CLSID\n    (Default)    REG_SZ    {x}\n\n");
}

}  // namespace
