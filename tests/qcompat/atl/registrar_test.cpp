// The registrar: scripts in register and unregister mode against a temporary registry.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "qcompat/atl/atl.h"
#include "registry_snapshot.h"
#include "support/temp_state.h"

namespace {

using atltest::KeyExists;
using testsupport::DwordBytes;
using atltest::Snapshot;
using atltest::SnapshotOf;
using atltest::Utf16Bytes;

class Registrar : public testsupport::StateTest {
 protected:
  HRESULT Register(const char16_t* script) { return registrar_.StringRegister(script); }
  HRESULT Unregister(const char16_t* script) { return registrar_.StringUnregister(script); }
  void CreateKey(const char16_t* path) {
    CQRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
  }
  void SetString(const char16_t* path, const char16_t* name, const char16_t* text) {
    CQRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    const std::string bytes = Utf16Bytes(text);
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  CRegObject registrar_;
};

struct WriteCase {
  const char* what;
  const char16_t* script;
  Snapshot expected;  // HKCR\RegTest
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class RegistrarWrites : public Registrar, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RegistrarWrites, RegisterWritesTheScriptAndAgainChangesNothing) {
  ASSERT_EQ(registrar_.AddReplacement(u"Module", u"/opt/it''s/lib.so"), S_OK);
  ASSERT_EQ(registrar_.AddReplacement(u"APPID", u"{AAAA0000-0000-0000-0000-000000000001}"), S_OK);
  ASSERT_EQ(Register(GetParam().script), S_OK) << DebugOutput();
  const Snapshot first = SnapshotOf(HKEY_CLASSES_ROOT, u"RegTest");
  EXPECT_EQ(first, GetParam().expected);
  ASSERT_EQ(Register(GetParam().script), S_OK);
  EXPECT_EQ(SnapshotOf(HKEY_CLASSES_ROOT, u"RegTest"), first);
  ASSERT_EQ(Unregister(GetParam().script), S_OK) << DebugOutput();
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest"));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarWrites,
    ::testing::Values(
        WriteCase{"value types",
                  u"HKCR\n{\n  RegTest = s 'Top'\n  {\n    val Count = d '42'\n    val Mask = D '0x1F'\n"
                  u"    val Blob = b '00A1ff'\n    val Empty = s ''\n  }\n}\n",
                  {{u"",
                    {{u"", REG_SZ, Utf16Bytes(u"Top")},
                     {u"Count", REG_DWORD, DwordBytes(42)},
                     {u"Mask", REG_DWORD, DwordBytes(31)},
                     {u"Blob", REG_BINARY, std::string("\x00\xa1\xff", 3)},
                     {u"Empty", REG_SZ, Utf16Bytes(u"")}}}}},
        WriteCase{"quoted names, doubled quotes, nesting",
                  u"HKEY_CLASSES_ROOT { 'RegTest' { 'Two Words' = s 'it''s' { Deeper { Deepest = s 'x' } } "
                  u"val 'odd name' = s 'y' } }",
                  {{u"", {{u"odd name", REG_SZ, Utf16Bytes(u"y")}}},
                   {u"Two Words", {{u"", REG_SZ, Utf16Bytes(u"it's")}}},
                   {u"Two Words\\Deeper", {}},
                   {u"Two Words\\Deeper\\Deepest", {{u"", REG_SZ, Utf16Bytes(u"x")}}}}},
        WriteCase{"replacements and percent signs",
                  u"HKCR { RegTest = s '%MODULE%' { val P = s '100%%' val Id = s '%appid%' } }",
                  {{u"",
                    {{u"", REG_SZ, Utf16Bytes(u"/opt/it's/lib.so")},
                     {u"P", REG_SZ, Utf16Bytes(u"100%")},
                     {u"Id", REG_SZ, Utf16Bytes(u"{AAAA0000-0000-0000-0000-000000000001}")}}}}},
        WriteCase{"brace-named keys and flags",
                  u"HKCR {\n RegTest {\n  ForceRemove {11525a84-ed3d-4611-818b-3dacbc303a16} = s 'C'\n  {\n"
                  u"   ForceRemove Programmable\n   InprocServer32 = s 'm' { val ThreadingModel = s 'Free' }\n  }\n }\n}\n",
                  {{u"", {}},
                   {u"{11525a84-ed3d-4611-818b-3dacbc303a16}", {{u"", REG_SZ, Utf16Bytes(u"C")}}},
                   {u"{11525a84-ed3d-4611-818b-3dacbc303a16}\\Programmable", {}},
                   {u"{11525a84-ed3d-4611-818b-3dacbc303a16}\\InprocServer32",
                    {{u"", REG_SZ, Utf16Bytes(u"m")}, {u"ThreadingModel", REG_SZ, Utf16Bytes(u"Free")}}}}},
        WriteCase{"the classes view through HKLM",
                  u"HKLM { NoRemove Software { NoRemove Classes { RegTest = s 'via HKLM' } } }",
                  {{u"", {{u"", REG_SZ, Utf16Bytes(u"via HKLM")}}}}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Registrar, ForceRemoveRebuildsTheKeyAtRegistration) {
  SetString(u"RegTest\\Stale", u"", u"old");
  ASSERT_EQ(Register(u"HKCR { RegTest = s 'plain' }"), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Stale"));  // without the marker it stays
  ASSERT_EQ(Register(u"HKCR { ForceRemove RegTest = s 'fresh' }"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Stale"));
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest", nullptr), u"fresh");
}

TEST_F(Registrar, DeleteRemovesAtRegistrationOnly) {
  SetString(u"RegTest\\Gone", u"v", u"x");
  ASSERT_EQ(Register(u"HKCR { RegTest { Delete Gone } }"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Gone"));
  SetString(u"RegTest\\Gone", u"v", u"x");
  ASSERT_EQ(Unregister(u"HKCR { NoRemove RegTest { Delete Gone } }"), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Gone"));
}

TEST_F(Registrar, UnregisterKeepsNoRemoveKeysAndRemovesWhatIsBelowThem) {
  const char16_t* script = u"HKCR { NoRemove RegTest { Owned = s 'a' { val V = s 'b' Sub } } }";
  ASSERT_EQ(Register(script), S_OK);
  ASSERT_EQ(Unregister(script), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Owned"));
}

TEST_F(Registrar, UnregisterKeepsKeysThatHoldWhatTheScriptDoesNotName) {
  const char16_t* script = u"HKCR { RegTest = s 'mine' { val Mine = s 'm' Child = s 'c' } }";
  ASSERT_EQ(Register(script), S_OK);
  SetString(u"RegTest", u"Foreign", u"f");
  SetString(u"RegTest\\Child\\Other", u"", u"o");
  ASSERT_EQ(Unregister(script), S_OK);
  // Both keys stay for what others put there; what the script named is gone.
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest", u"Foreign"), u"f");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest", u"Mine"), u"");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest", nullptr), u"");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest\\Child", nullptr), u"");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Child\\Other"));
}

TEST_F(Registrar, UnregisterRemovesAForceRemoveKeyWithEverythingInIt) {
  const char16_t* script = u"HKCR { NoRemove RegTest { ForceRemove Owned = s 'a' } }";
  ASSERT_EQ(Register(script), S_OK);
  SetString(u"RegTest\\Owned\\Added", u"", u"x");
  ASSERT_EQ(Unregister(script), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest\\Owned"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest"));
}

TEST_F(Registrar, UnregisterOfWhatIsNotThereSucceeds) {
  EXPECT_EQ(Unregister(u"HKCR { RegTest = s 'x' { Sub { val V = d '1' } } }"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest"));
}

struct MalformedCase {
  const char16_t* script;
  int line;
  const char* words;  // part of the debugger-output line
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << "line " << c.line << ": " << c.words; }

class RegistrarRefuses : public Registrar, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(RegistrarRefuses, MalformedScriptWritesNothingAndNamesTheLine) {
  ASSERT_EQ(registrar_.AddReplacement(u"MODULE", u"/m.so"), S_OK);
  EXPECT_EQ(Register(GetParam().script), DISP_E_EXCEPTION);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest"));
  const std::string output = DebugOutput();
  EXPECT_NE(output.find("line " + std::to_string(GetParam().line) + ":"), std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().words), std::string::npos) << output;
  EXPECT_EQ(output.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarRefuses,
    ::testing::Values(MalformedCase{u"HKCR\n{\n  RegTest = s 'x'\n", 4, "expected '}'"},
                      MalformedCase{u"HKXX\n{\n}\n", 1, "expected a root key"},
                      MalformedCase{u"HKCR {\n RegTest {\n  val V s 'x'\n }\n}\n", 3, "expected '='"},
                      MalformedCase{u"HKCR {\n RegTest {\n  val V = d 'abc'\n }\n}\n", 3, "number"},
                      MalformedCase{u"HKCR {\n RegTest {\n  val V = b 'ABC'\n }\n}\n", 3, "two hexadecimal"},
                      MalformedCase{u"HKCR {\n RegTest = q 'x'\n}\n", 2, "value type"},
                      MalformedCase{u"HKCR {\n\n RegTest = s 'open\n}\n", 3, "unterminated"},
                      MalformedCase{u"HKCR {\n RegTest = s '%NOPE%'\n}\n", 2, "%NOPE% is not a replacement variable"},
                      MalformedCase{u"HKCR {\n RegTest = s '100%'\n}\n", 2, "closing '%'"},
                      MalformedCase{u"HKCR {\n val Top = s 'x'\n}\n", 2, "needs a key"},
                      MalformedCase{u"HKCR {\n RegTest { ok } \n Good = s 'x'\n}\n}\n", 5, "expected a root key"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return "Case" + std::to_string(info.index); });

// HKCR { RegTest { K { K ... } } } with `levels` blocks below the root's.
std::u16string NestedScript(int levels) {
  std::u16string script = u"HKCR { RegTest {";
  for (int i = 1; i < levels; ++i) script += u" K {";
  return script + u" " + std::u16string(static_cast<size_t>(levels), u'}') + u" }";
}

TEST_F(Registrar, KeysNestDownTo256LevelsAndADeeperScriptIsRefused) {
  ASSERT_EQ(Register(NestedScript(256).c_str()), S_OK) << DebugOutput();
  std::u16string deepest = u"RegTest";
  for (int i = 1; i < 256; ++i) deepest += u"\\K";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, deepest.c_str()));
  ASSERT_EQ(Unregister(NestedScript(256).c_str()), S_OK);
  // The deepest is far beyond what one stack frame per level survives.
  for (int levels : {257, 100000}) {
    EXPECT_EQ(Register(NestedScript(levels).c_str()), DISP_E_EXCEPTION) << levels;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RegTest")) << levels;
  }
  EXPECT_NE(DebugOutput().find("line 1: keys are nested deeper than 256 levels"), std::string::npos) << DebugOutput();
}

TEST_F(Registrar, LaterReplacementOfTheSameNameWins) {
  ASSERT_EQ(registrar_.AddReplacement(u"Thing", u"first"), S_OK);
  ASSERT_EQ(registrar_.AddReplacement(u"THING", u"second"), S_OK);
  ASSERT_EQ(Register(u"HKCR { RegTest = s '%thing%' }"), S_OK);
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, u"RegTest", nullptr), u"second");
  ASSERT_EQ(registrar_.ClearReplacements(), S_OK);
  EXPECT_EQ(Register(u"HKCR { RegTest = s '%thing%' }"), DISP_E_EXCEPTION);
}

}  // namespace
