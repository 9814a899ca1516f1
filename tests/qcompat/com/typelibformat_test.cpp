// Our type library format: what is written parses back unchanged, and damaged data (truncated,
// corrupted) is refused without reading outside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qcompat/com/internal/typelibformat_reader.h"
#include "qcompat/com/internal/typelibformat_writer.h"
#include "qcompat/com/varianttypes.h"

namespace {

namespace tlb = qcompat::tlb;

constexpr GUID Guid(ULONG n) { return {n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Every kind of record and field: an import, local and imported references, an interface with
// default values of each kind, a dispinterface with a property, a coclass.
tlb::Library Sample() {
  tlb::Library lib;
  lib.libid = Guid(1);
  lib.major = 3;
  lib.minor = 7;
  lib.lcid = 1033;
  lib.libFlags = tlb::kLibflagHidden;
  lib.name = "SampleLib";
  lib.helpString = "Sample library \xC3\xA9";  // UTF-8 text survives as bytes
  lib.imports.push_back({Guid(2), 2, 0, 0, "stdole", "stdole2.tlb"});
  lib.typeRefs.push_back({0, tlb::kNone, Guid(3), "IDispatch", tlb::kTkindInterface, tlb::kTypeflagDispatchable});
  lib.typeRefs.push_back({tlb::kNone, 0, Guid(10), "IThing", tlb::kTkindDispatch, tlb::kTypeflagDual});
  lib.typeRefs.push_back({tlb::kNone, 1, Guid(11), "DThing", tlb::kTkindDispatch, 0});

  tlb::TypeInfo thing;
  thing.kind = tlb::kTkindDispatch;
  thing.typeFlags = tlb::kTypeflagDual | tlb::kTypeflagOleAutomation;
  thing.guid = Guid(10);
  thing.name = "IThing";
  thing.helpString = "A thing";
  thing.baseRef = 0;
  thing.tableSlots = 9;
  tlb::Function scale;
  scale.name = "Scale";
  scale.memid = 5;
  scale.slot = 7;
  scale.returnType = {VT_HRESULT, 0, tlb::kNone};
  scale.returnsHresult = true;
  scale.params.push_back({"factor", {VT_R8, 0, tlb::kNone}, tlb::kParamflagIn | tlb::kParamflagHasDefault, VT_R8,
                          {VT_R8, 0, -2.5, ""}});
  scale.params.push_back({"tag", {VT_BSTR, 0, tlb::kNone}, tlb::kParamflagIn, VT_BSTR, {VT_BSTR, 0, 0, "x y"}});
  scale.params.push_back({"count", {VT_I4, 0, tlb::kNone}, tlb::kParamflagIn, VT_I4, {VT_I4, -7, 0, ""}});
  scale.params.push_back({"other", {VT_USERDEFINED, 2, 1}, tlb::kParamflagOut | tlb::kParamflagRetval,
                          VT_DISPATCH | VT_BYREF, {}});
  thing.functions.push_back(scale);
  tlb::Function size;
  size.name = "Size";
  size.memid = 0x60020000;
  size.invokeKind = tlb::kInvokePropertyGet;
  size.funcFlags = tlb::kFuncflagHidden;
  size.slot = 8;
  size.returnType = {VT_HRESULT, 0, tlb::kNone};
  size.returnsHresult = true;
  thing.functions.push_back(size);
  lib.types.push_back(thing);

  tlb::TypeInfo events;
  events.kind = tlb::kTkindDispatch;
  events.guid = Guid(11);
  events.name = "DThing";
  events.baseRef = 0;
  events.tableSlots = 7;
  tlb::Function fired;
  fired.name = "Fired";
  fired.memid = 1;
  fired.funcKind = tlb::kFuncDispatch;
  fired.returnType = {VT_VOID, 0, tlb::kNone};
  events.functions.push_back(fired);
  events.variables.push_back({"Level", 2, {VT_I4, 0, tlb::kNone}, tlb::kVarflagReadonly, VT_I4, "its level"});
  lib.types.push_back(events);

  tlb::TypeInfo coclass;
  coclass.kind = tlb::kTkindCoclass;
  coclass.typeFlags = tlb::kTypeflagCanCreate;
  coclass.guid = Guid(12);
  coclass.name = "Thing";
  coclass.major = 1;
  coclass.implTypes.push_back({1, tlb::kImplflagDefault});
  coclass.implTypes.push_back({2, tlb::kImplflagDefault | tlb::kImplflagSource});
  lib.types.push_back(coclass);
  return lib;
}

std::vector<unsigned char> Bytes(const tlb::Library& lib) {
  std::string why;
  std::vector<unsigned char> bytes = tlb::WriteTypeLibrary(lib, &why);
  EXPECT_FALSE(bytes.empty()) << why;
  return bytes;
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void PutU32(std::vector<unsigned char>* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
std::size_t SectionOffset(const std::vector<unsigned char>& b, tlb::Section s) { return U32(b, 48 + 8 * s); }

bool Parses(const std::vector<unsigned char>& b, std::string* why = nullptr) {
  tlb::Library out;
  std::string reason;
  const bool ok = tlb::ParseTypeLibrary(b.data(), b.size(), &out, &reason);
  if (why) *why = reason;
  return ok;
}

TEST(TypeLibFormat, WrittenLibraryParsesBackUnchanged) {
  const tlb::Library lib = Sample();
  const std::vector<unsigned char> bytes = Bytes(lib);
  ASSERT_EQ(std::memcmp(bytes.data(), "QTLB", 4), 0);
  tlb::Library back;
  std::string why;
  ASSERT_TRUE(tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &back, &why)) << why;
  EXPECT_EQ(back, lib);
  EXPECT_EQ(back.types[0].functions[0].params[0].defaultValue.real, -2.5);
  EXPECT_EQ(back.types[0].functions[0].params[2].defaultValue.integer, -7);
}

TEST(TypeLibFormat, TrailingBytesBeyondTheRecordedSizeAreIgnored) {
  std::vector<unsigned char> bytes = Bytes(Sample());
  bytes.resize(bytes.size() + 13, 0xAB);  // a resource section may pad what it holds
  EXPECT_TRUE(Parses(bytes));
}

TEST(TypeLibFormat, EveryTruncationIsRefused) {
  const std::vector<unsigned char> full = Bytes(Sample());
  for (std::size_t n = 0; n < full.size(); ++n) {
    std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(Parses(cut)) << "length " << n;
    // Even with the recorded size made to agree, a cut section is found out.
    if (n >= 12) {
      PutU32(&cut, 8, static_cast<std::uint32_t>(n));
      EXPECT_FALSE(Parses(cut)) << "length " << n << " with matching size field";
    }
  }
}

TEST(TypeLibFormat, AnyCorruptedByteIsReadSafely) {
  // Under the address sanitizer this shows no corruption makes the parser read out of bounds;
  // whether a given change is refused depends on the field it hits.
  const std::vector<unsigned char> full = Bytes(Sample());
  for (unsigned char value : {0x00, 0x7F, 0xFF}) {
    for (std::size_t at = 0; at < full.size(); ++at) {
      std::vector<unsigned char> bad = full;
      bad[at] = value;
      Parses(bad);
    }
  }
  SUCCEED();
}

struct Corruption {
  const char* name;
  std::function<void(std::vector<unsigned char>*)> apply;
  const char* reason;
};

TEST(TypeLibFormat, CorruptFieldsAreRefusedWithAReason) {
  const auto typeRecord = [](std::vector<unsigned char>* b, std::size_t index) {
    return SectionOffset(*b, tlb::kTypes) + index * tlb::kTypeRecordSize;
  };
  const std::vector<Corruption> cases = {
      {"magic", [](auto* b) { (*b)[0] = 'X'; }, "bad magic"},
      {"format version", [](auto* b) { (*b)[4] = 2; }, "unsupported format version"},
      {"library name offset", [](auto* b) { PutU32(b, 40, 0x7FFFFFFF); }, "string offset outside"},
      {"section offset", [](auto* b) { PutU32(b, 48 + 8 * tlb::kParams, 0xFFFFFFF0u); }, "section outside the file"},
      {"section count", [](auto* b) { PutU32(b, 52 + 8 * tlb::kTypes, 0x10000000u); }, "section outside the file"},
      {"section inside the header", [](auto* b) { PutU32(b, 48 + 8 * tlb::kImports, 4); }, "section outside the file"},
      {"unterminated string table",
       [](auto* b) { (*b)[SectionOffset(*b, tlb::kStrings) + U32(*b, 52) - 1] = 'x'; }, "not terminated"},
      {"base reference", [&](auto* b) { PutU32(b, typeRecord(b, 0) + 40, 77); }, "base type reference out of range"},
      {"function run", [&](auto* b) { PutU32(b, typeRecord(b, 0) + 44, 2); }, "type members outside their tables"},
      {"overlapping function runs", [&](auto* b) { PutU32(b, typeRecord(b, 1) + 44, 0); }, "runs out of order"},
      {"overlapping parameter runs",
       [](auto* b) { PutU32(b, SectionOffset(*b, tlb::kFunctions) + tlb::kFuncRecordSize + 32, 0); }, "parameter runs out of order"},
      {"slot beyond the table", [&](auto* b) { (*b)[typeRecord(b, 0) + 68] = 8; }, "function slot beyond"},
      {"type kind", [&](auto* b) { (*b)[typeRecord(b, 2)] = 40; }, "unknown type kind"},
      {"local type reference",
       [](auto* b) { PutU32(b, SectionOffset(*b, tlb::kTypeRefs) + tlb::kTypeRefRecordSize + 4, 9); },
       "type reference to nowhere"},
      {"parameter type reference",
       [](auto* b) { PutU32(b, SectionOffset(*b, tlb::kParams) + 3 * tlb::kParamRecordSize + 8, 3); },
       "bad type reference"},
      {"second retval parameter",
       [](auto* b) { (*b)[SectionOffset(*b, tlb::kParams) + 12] |= tlb::kParamflagRetval; },
       "more than one retval parameter"},
      {"implemented type",
       [](auto* b) { PutU32(b, SectionOffset(*b, tlb::kImplTypes), 3); }, "implemented type reference out of range"},
  };
  const std::vector<unsigned char> full = Bytes(Sample());
  ASSERT_TRUE(Parses(full));
  for (const Corruption& c : cases) {
    std::vector<unsigned char> bad = full;
    c.apply(&bad);
    std::string why;
    EXPECT_FALSE(Parses(bad, &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

TEST(TypeLibFormat, WriterRefusesAnInconsistentLibrary) {
  tlb::Library lib = Sample();
  lib.types[2].implTypes[0].typeRef = 40;
  std::string why;
  EXPECT_TRUE(tlb::WriteTypeLibrary(lib, &why).empty());
  EXPECT_NE(why.find("implemented type reference"), std::string::npos) << why;
  tlb::Library out;
  EXPECT_FALSE(tlb::ParseTypeLibrary(nullptr, 0, &out, &why));
}

}  // namespace
