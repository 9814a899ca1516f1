// A faulty definition stops the generator with "file:line: error: ..." and a non-zero exit; a
// sound one generates every output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qcompat/com/internal/typelibformat_reader.h"
#include "qcompat/com/varianttypes.h"
#include "support/captured_process.h"
#include "support/temp_state.h"

namespace {

using namespace std::chrono_literals;

// A small, sound library the bad cases below are variations of.
const char* const kGood = R"(import "oaidl.idl";
[object, uuid(11111111-2222-3333-4444-555555555555), dual, oleautomation] /* a
   comment over lines */
interface IThing : IDispatch {
  [id(1), propget] HRESULT Size([out, retval] long* pVal);
  [id(1), propput] HRESULT Size([in] long newVal);
  [id(2)] HRESULT Scale([in, defaultvalue(2.5)] double factor, [in, defaultvalue("x")] BSTR tag,
                        [in, optional, defaultvalue(-3)] VARIANT offset);
};
[uuid(66666666-7777-8888-9999-000000000000), version(2.3), lcid(1033), helpstring("Things")]
library ThingLib {
  importlib("stdole2.tlb");
  [uuid(12121212-3434-5656-7878-909090909090), noncreatable]
  coclass Thing { [default] interface IThing; [source] dispinterface DThingEvents; };
  [uuid(13131313-3434-5656-7878-909090909090)]
  dispinterface DThingEvents {
    properties:
      [id(3), readonly] long Level;
    methods:
      [id(1)] void Fired([in] BSTR what);
  };
};
cpp_quote("// quoted into the header")
)";

struct GenerateResult {
  int exitCode;
  std::string err;
};

class Qidl : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  GenerateResult Generate(const std::string& idl) {
    const std::string out = dir_.str() + "/out";
    const testsupport::ProcessResult r = testsupport::RunCaptured(
        {QIDL_PATH, "--header", out + ".h", "--dispids", out + "_dispids.h", "--source", out + "_i.cpp", "--tlb",
         out + ".tlb", idl},
        "", 30s);
    EXPECT_FALSE(r.timedOut);
    return {r.exitCode, r.err};
  }

  testsupport::TempDir dir_{"qidl-test"};
};

TEST_F(Qidl, SoundDefinitionGeneratesEveryOutput) {
  const GenerateResult r = Generate(Write("good.idl", kGood));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* suffix : {".h", "_dispids.h", "_i.cpp", ".tlb"})
    EXPECT_TRUE(std::filesystem::exists(dir_.str() + "/out" + suffix)) << suffix;

  const std::string bytes = testsupport::ReadFileBytes(dir_.path() / "out.tlb");
  qcompat::tlb::Library lib;
  std::string why;
  ASSERT_TRUE(qcompat::tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &lib, &why)) << why;
  EXPECT_EQ(lib.major, 2);
  EXPECT_EQ(lib.minor, 3);
  EXPECT_EQ(lib.lcid, 1033u);
  ASSERT_EQ(lib.types.size(), 3u);
  EXPECT_EQ(lib.types[0].name, "Thing");
  EXPECT_EQ(lib.types[0].typeFlags, 0u) << "noncreatable";
  ASSERT_EQ(lib.types[0].implTypes.size(), 2u);
  EXPECT_EQ(lib.types[0].implTypes[0].flags, qcompat::tlb::kImplflagDefault);
  EXPECT_EQ(lib.types[0].implTypes[1].flags, qcompat::tlb::kImplflagSource);
  const qcompat::tlb::TypeInfo& events = lib.types[2];
  EXPECT_EQ(events.name, "DThingEvents");
  ASSERT_EQ(events.variables.size(), 1u);
  EXPECT_EQ(events.variables[0].name, "Level");
  EXPECT_EQ(events.variables[0].memid, 3);
  EXPECT_EQ(events.variables[0].varFlags, qcompat::tlb::kVarflagReadonly);
  EXPECT_EQ(events.variables[0].variantType, VT_I4);
  ASSERT_EQ(events.functions.size(), 1u);
  EXPECT_EQ(events.functions[0].funcKind, qcompat::tlb::kFuncDispatch);

  const std::string header = testsupport::ReadFileBytes(dir_.path() / "out.h");
  EXPECT_NE(header.find("\n// quoted into the header\n"), std::string::npos);
  EXPECT_NE(header.find("struct DThingEvents : public IDispatch {"), std::string::npos);
  const std::string dispids = testsupport::ReadFileBytes(dir_.path() / "out_dispids.h");
  EXPECT_NE(dispids.find("constexpr DISPID DISPID_DThingEvents_Level = 3;"), std::string::npos);
  EXPECT_NE(dispids.find("constexpr DISPID DISPID_IThing_Size = 1;"), std::string::npos);
  const auto& params = lib.types[1].functions.at(2).params;
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].defaultValue.vt, VT_R8);
  EXPECT_DOUBLE_EQ(params[0].defaultValue.real, 2.5);
  EXPECT_EQ(params[1].defaultValue.vt, VT_BSTR);
  EXPECT_EQ(params[1].defaultValue.text, "x");
  EXPECT_EQ(params[2].defaultValue.vt, VT_I4);
  EXPECT_EQ(params[2].defaultValue.integer, -3);
  EXPECT_EQ(params[2].flags, qcompat::tlb::kParamflagIn | qcompat::tlb::kParamflagOpt | qcompat::tlb::kParamflagHasDefault);
}

TEST_F(Qidl, ReferencePropertiesLocaleParametersAndSelfReferences) {
  const GenerateResult r = Generate(Write("ref.idl", R"(import "oaidl.idl";
[object, uuid(21111111-2222-3333-4444-555555555555), dual]
interface INode : IDispatch {
  [propputref] HRESULT Target([in] IDispatch* pTarget);
  HRESULT Localized([in, lcid] long localeId, [out, retval] INode** ppNode);
};
[uuid(26666666-7777-8888-9999-000000000000)]
library NodeLib { interface INode; };
)"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = testsupport::ReadFileBytes(dir_.path() / "out.tlb");
  qcompat::tlb::Library lib;
  std::string why;
  ASSERT_TRUE(qcompat::tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &lib, &why)) << why;
  ASSERT_EQ(lib.types.size(), 1u);
  const auto& functions = lib.types[0].functions;
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].invokeKind, qcompat::tlb::kInvokePropertyPutRef);
  EXPECT_EQ(functions[0].memid, 0x60020000);  // automatic: below IUnknown and IDispatch
  EXPECT_EQ(functions[0].params[0].type.vt, VT_DISPATCH);
  EXPECT_EQ(functions[0].params[0].variantType, VT_DISPATCH);
  EXPECT_EQ(functions[1].memid, 0x60020001);
  EXPECT_EQ(functions[1].params[0].flags, qcompat::tlb::kParamflagIn | qcompat::tlb::kParamflagLcid);
  const auto& self = functions[1].params[1];
  EXPECT_EQ(self.type.vt, VT_USERDEFINED);
  EXPECT_EQ(self.type.pointerLevels, 2);
  EXPECT_EQ(self.variantType, VT_DISPATCH | VT_BYREF);
  EXPECT_EQ(lib.typeRefs.at(self.type.typeRef).typeIndex, 0u);

  const std::string header = testsupport::ReadFileBytes(dir_.path() / "out.h");
  EXPECT_NE(header.find("STDMETHOD(putref_Target)(IDispatch* pTarget) PURE;"), std::string::npos) << header;
  EXPECT_NE(header.find("STDMETHOD(Localized)(LONG localeId, INode** ppNode) PURE;"), std::string::npos);
}

struct BadCase {
  const char* name;
  std::string from;  // replaced in kGood...
  std::string to;    // ...by this
  int line;
  const char* message;  // what follows "error: "
};

TEST_F(Qidl, FaultyDefinitionsNameFileLineAndWhatWasExpected) {
  const std::vector<BadCase> cases = {
      {"missing semicolon", "HRESULT Size([in] long newVal);", "HRESULT Size([in] long newVal)", 7,
       "expected ';', found '['"},
      {"unknown attribute", "dual, oleautomation", "dual, olleautomation", 2, "expected an attribute, found 'olleautomation'"},
      {"unknown type", "[out, retval] long* pVal", "[out, retval] lung* pVal", 5, "expected a type, found 'lung'"},
      {"unknown base", "interface IThing : IDispatch", "interface IThing : IDispatsch", 4,
       "expected an interface, found 'IDispatsch'"},
      {"malformed uuid", "uuid(11111111-2222-3333-4444-555555555555)", "uuid(11111111-2222-3333-4444-5555)", 2,
       "expected a GUID xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found '11111111-2222-3333-4444-5555'"},
      {"no uuid", "[object, uuid(11111111-2222-3333-4444-555555555555), dual", "[object, dual", 4,
       "expected a uuid attribute on 'IThing'"},
      {"unterminated string", "helpstring(\"Things\")", "helpstring(\"Things)", 10, "expected '\"', found end of line"},
      {"unterminated comment", "importlib(\"stdole2.tlb\");", "/* importlib", 12, "expected '*/', found end of file"},
      {"stray character", "coclass Thing {", "coclass Thing @ {", 14, "expected a token, found '@'"},
      {"out without pointer", "[out, retval] long* pVal", "[out, retval] long pVal", 5,
       "expected a pointer type for [out] parameter 'pVal'"},
      {"retval not last", "[in, defaultvalue(2.5)] double factor", "[out, retval] double* factor", 7,
       "expected [retval] only on the last parameter, an [out] one"},
      {"duplicate member id", "[id(2)] HRESULT Scale", "[id(1)] HRESULT Scale", 7,
       "member id 1 of 'Scale' is already used by 'Size'"},
      {"missing library brace", "library ThingLib {", "library ThingLib", 12, "expected '{', found 'importlib'"},
      {"unknown top-level word", "import \"oaidl.idl\";", "improt \"oaidl.idl\";", 1,
       "expected 'import', 'cpp_quote', 'interface', 'dispinterface', 'coclass' or 'library', found 'improt'"},
      {"coclass of an undefined interface", "[default] interface IThing;", "[default] interface IOther;", 14,
       "expected an interface, found 'IOther'"},
      {"missing type library", "importlib(\"stdole2.tlb\");", "importlib(\"Missing.tlb\");", 12,
       "cannot find the type library \"Missing.tlb\""},
      {"missing import", "import \"oaidl.idl\";", "import \"missing.idl\";", 1,
       "cannot find the imported file \"missing.idl\""},
      {"bad version", "version(2.3)", "version(2.x)", 10, "expected a version major.minor, found '2.x'"},
      {"interface left open", "};\n[uuid(66666666", "\n[uuid(66666666", 11, "expected '(', found '{'"},
      {"member id beyond 64 bits", "[id(2)] HRESULT Scale", "[id(99999999999999999999)] HRESULT Scale", 7,
       "expected a member id that fits DISPID, found '99999999999999999999'"},
      {"member id beyond 32 bits", "[id(2)] HRESULT Scale", "[id(4294967298)] HRESULT Scale", 7,
       "expected a member id that fits DISPID, found '4294967298'"},
      {"decimal member id beyond a signed 32 bits", "[id(2)] HRESULT Scale", "[id(2147483648)] HRESULT Scale", 7,
       "expected a member id that fits DISPID, found '2147483648'"},
      {"negative member id beyond 32 bits", "[id(2)] HRESULT Scale", "[id(-2147483649)] HRESULT Scale", 7,
       "expected a member id that fits DISPID, found '-2147483649'"},
      {"locale id beyond 32 bits", "lcid(1033)", "lcid(0x100000409)", 10,
       "expected a locale id that fits LCID, found '0x100000409'"},
      {"real beyond a double", "defaultvalue(2.5)] double", "defaultvalue(1e999)] double", 7,
       "expected a number that fits double, found '1e999'"},
      {"negative real beyond a double", "defaultvalue(2.5)] double", "defaultvalue(-1e999)] double", 7,
       "expected a number that fits double, found '-1e999'"},
      {"real beyond a float", "defaultvalue(2.5)] double", "defaultvalue(1e39)] float", 7,
       "expected a number that fits float, found '1e39'"},
      {"integer beyond its type", "defaultvalue(-3)] VARIANT", "defaultvalue(70000)] short", 8,
       "expected a default value that fits short, found '70000'"},
      {"negative for an unsigned type", "defaultvalue(-3)] VARIANT", "defaultvalue(-3)] unsigned char", 8,
       "expected a default value that fits unsigned char, found '-3'"},
      {"integer beyond what a variant's default holds", "defaultvalue(-3)] VARIANT", "defaultvalue(4294967296)] VARIANT",
       8, "expected a default value that fits long, found '4294967296'"},
  };
  for (const BadCase& c : cases) {
    std::string text = kGood;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.name;
    text.replace(at, c.from.size(), c.to);
    const std::string path = Write("bad.idl", text);
    const GenerateResult r = Generate(path);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, path + ":" + std::to_string(c.line) + ": error: " + c.message + "\n") << c.name;
  }
}

// A hexadecimal number spells the bits of its type, as in C; the extremes of each type fit.
TEST_F(Qidl, NumbersAtTheEdgesOfTheirTypesAreKept) {
  std::string text = kGood;
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("[id(2)] HRESULT Scale", "[id(0xFFFFFFFC)] HRESULT Scale");
  replace("defaultvalue(2.5)] double", "defaultvalue(-1.7976931348623157e308)] double");
  replace("defaultvalue(\"x\")] BSTR tag", "defaultvalue(0xFFFF)] short tag");
  replace("defaultvalue(-3)] VARIANT", "defaultvalue(-2147483648)] VARIANT");
  const GenerateResult r = Generate(Write("edges.idl", text));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = testsupport::ReadFileBytes(dir_.path() / "out.tlb");
  qcompat::tlb::Library lib;
  std::string why;
  ASSERT_TRUE(qcompat::tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &lib, &why)) << why;
  const qcompat::tlb::Function& scale = lib.types[1].functions.at(2);
  EXPECT_EQ(scale.memid, -4);
  EXPECT_DOUBLE_EQ(scale.params.at(0).defaultValue.real, -1.7976931348623157e308);
  EXPECT_EQ(static_cast<SHORT>(scale.params.at(1).defaultValue.integer), -1);
  EXPECT_EQ(scale.params.at(2).defaultValue.integer, INT32_MIN);
}

TEST_F(Qidl, FaultInAnImportedFileNamesThatFile) {
  const std::string base = Write("base.idl", "[object, uuid(11111111-2222-3333-4444-555555555555)]\ninterface IBase : IUnknown {\n  HRESULT F()\n};\n");
  const GenerateResult r = Generate(Write("main.idl", "import \"base.idl\";\n"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, base + ":4: error: expected ';', found '}'\n");
}

TEST_F(Qidl, BadCommandLineIsAUsageError) {
  const testsupport::ProcessResult r = testsupport::RunCaptured({QIDL_PATH, "--header"}, "", 30s);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("usage: qidl"), std::string::npos);
}

}  // namespace
