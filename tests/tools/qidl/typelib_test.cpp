// The generated type libraries parse back into the model of their definition files: names,
// member ids, slots, types, flags and cross-library references.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kevent.h"
#include "kitems.h"
#include "qcompat/com/internal/typelibformat_reader.h"
#include "support/temp_state.h"

namespace {

namespace tlb = qcompat::tlb;

tlb::Library Load(const char* path) {
  const std::string bytes = testsupport::ReadFileBytes(path);
  tlb::Library lib;
  std::string why;
  EXPECT_TRUE(tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &lib, &why)) << path << ": " << why;
  return lib;
}

const tlb::TypeInfo& Type(const tlb::Library& lib, const std::string& name) {
  for (const tlb::TypeInfo& t : lib.types)
    if (t.name == name) return t;
  ADD_FAILURE() << "no type " << name;
  return lib.types.front();
}

// One line per function: name, member id, invoke kind, slot, HRESULT or not, and each parameter
// as name:vt*pointers=variant-type/flags (numbers in hexadecimal).
std::string Describe(const tlb::Function& f) {
  std::ostringstream s;
  s << std::hex << f.name << " id=" << f.memid << " inv=" << f.invokeKind << " slot=";
  if (f.slot == tlb::kNoSlot) s << "-"; else s << std::dec << f.slot << std::hex;
  s << " ret=" << f.returnType.vt << (f.returnsHresult ? " hr" : "") << " (";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const tlb::Param& p = f.params[i];
    s << (i ? ", " : "") << p.name << ":" << p.type.vt << "*" << unsigned{p.type.pointerLevels} << "=" << p.variantType
      << "/" << p.flags;
  }
  s << ")";
  return s.str();
}

std::vector<std::string> Functions(const tlb::TypeInfo& t) {
  std::vector<std::string> out;
  for (const tlb::Function& f : t.functions) out.push_back(Describe(f));
  return out;
}

class KEventTypeLibrary : public ::testing::Test {
 protected:
  tlb::Library lib = Load(KEVENT_TLB_PATH);
};

TEST_F(KEventTypeLibrary, LibraryAttributesAndImports) {
  EXPECT_EQ(lib.libid, LIBID_KEventLib);
  EXPECT_EQ(lib.name, "KEventLib");
  EXPECT_EQ(lib.helpString, "KEvent 1.0 Type Library");
  EXPECT_EQ(lib.major, 1);
  EXPECT_EQ(lib.minor, 0);
  EXPECT_EQ(lib.lcid, 0u);
  ASSERT_EQ(lib.imports.size(), 2u);
  EXPECT_EQ(lib.imports[0].file, "stdole2.tlb");
  EXPECT_EQ(lib.imports[0].major, 2);
  EXPECT_EQ(lib.imports[1].file, "KItems.tlb");
  EXPECT_EQ(lib.imports[1].name, "KItemsLib");
  EXPECT_EQ(lib.imports[1].libid, LIBID_KItemsLib);
}

struct TypeCase {
  const char* name;
  std::uint16_t kind;
  std::uint32_t flags;
  std::uint16_t tableSlots;
  const GUID& guid;
};

TEST_F(KEventTypeLibrary, TypesInOrderWithKindFlagsAndIdentity) {
  const std::vector<TypeCase> cases = {
      {"IKEventListener", tlb::kTkindDispatch, tlb::kTypeflagDispatchable, 7, DIID_IKEventListener},
      {"IKEventControl", tlb::kTkindInterface, tlb::kTypeflagOleAutomation | tlb::kTypeflagNonExtensible, 4,
       IID_IKEventControl},
      {"_KEventDispatcher", tlb::kTkindCoclass, tlb::kTypeflagCanCreate, 0, CLSID__KEventDispatcher},
      {"_IKEventDispatcher", tlb::kTkindDispatch,
       tlb::kTypeflagDual | tlb::kTypeflagOleAutomation | tlb::kTypeflagNonExtensible | tlb::kTypeflagDispatchable, 19,
       IID__IKEventDispatcher},
      {"_KInnerEventListener", tlb::kTkindCoclass, tlb::kTypeflagCanCreate, 0, CLSID__KInnerEventListener},
      {"_IKInnerEventListener", tlb::kTkindInterface, tlb::kTypeflagNonExtensible, 6, IID__IKInnerEventListener},
      {"_IKEventListenerXML", tlb::kTkindInterface, tlb::kTypeflagOleAutomation | tlb::kTypeflagNonExtensible, 3,
       IID__IKEventListenerXML},
  };
  ASSERT_EQ(lib.types.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const tlb::TypeInfo& t = lib.types[i];
    EXPECT_EQ(t.name, cases[i].name) << "at index " << i;
    EXPECT_EQ(t.kind, cases[i].kind) << t.name;
    EXPECT_EQ(t.typeFlags, cases[i].flags) << t.name;
    EXPECT_EQ(t.tableSlots, cases[i].tableSlots) << t.name;
    EXPECT_EQ(t.guid, cases[i].guid) << t.name;
  }
  EXPECT_EQ(Type(lib, "_IKEventDispatcher").helpString, "_IKEventDispatcher Interface");
  EXPECT_EQ(Type(lib, "_KInnerEventListener").helpString, "_KInnerEventListener Class");
}

TEST_F(KEventTypeLibrary, DispatcherMembers) {
  const std::vector<std::string> expected = {
      "AddListener id=1 inv=1 slot=7 ret=19 hr (piEventListener:d*0=d/1, dwCookie:13*0=13/1)",
      "RemoveListener id=2 inv=1 slot=8 ret=19 hr (dwCookie:13*0=13/1)",
      "RemoveAllListeners id=3 inv=1 slot=9 ret=19 hr ()",
      "GetListenerCount id=4 inv=1 slot=10 ret=19 hr (pnRetVal:3*1=4003/a)",
      "GetListeners id=5 inv=1 slot=11 ret=19 hr (ppiEnumRetVal:1d*2=4009/a)",
      "HasListenerListChanged id=6 inv=1 slot=12 ret=19 hr (pbRetVal:b*1=400b/a)",
      "AddEvent id=7 inv=1 slot=13 ret=19 hr (event:c*0=c/1)",
      "RemoveAllEvents id=8 inv=1 slot=14 ret=19 hr ()",
      "GetEventCount id=9 inv=1 slot=15 ret=19 hr (pnRetVal:3*1=4003/a)",
      "FlushEvents id=a inv=1 slot=16 ret=19 hr (varTimeout:c*0=c/11, pbRetVal:b*1=400b/a)",
      "SerializeEvents id=b inv=2 slot=17 ret=19 hr (pVal:b*1=400b/a)",
      "SerializeEvents id=b inv=4 slot=18 ret=19 hr (:b*0=b/1)",
  };
  EXPECT_EQ(Functions(Type(lib, "_IKEventDispatcher")), expected);
}

TEST_F(KEventTypeLibrary, OtherInterfacesMembers) {
  EXPECT_EQ(Functions(Type(lib, "IKEventListener")),
            std::vector<std::string>{"OnEvent id=1 inv=1 slot=- ret=18 (event:c*0=c/1)"});
  EXPECT_EQ(Type(lib, "IKEventListener").functions[0].funcKind, tlb::kFuncDispatch);
  EXPECT_EQ(Functions(Type(lib, "IKEventControl")),
            std::vector<std::string>{"FlushEvents id=1 inv=1 slot=3 ret=19 hr (varTimeout:c*0=c/11, pbRetVal:b*1=400b/a)"});
  const std::vector<std::string> inner = {
      "SetOuterListener id=60010000 inv=1 slot=3 ret=19 hr (pListener:18*1=1a/1)",
      "SerializeOnEvent id=60010001 inv=2 slot=4 ret=19 hr (pVal:b*1=400b/a)",
      "SerializeOnEvent id=60010001 inv=4 slot=5 ret=19 hr (:b*0=b/1)",
  };
  EXPECT_EQ(Functions(Type(lib, "_IKInnerEventListener")), inner);
  EXPECT_TRUE(Type(lib, "_IKEventListenerXML").functions.empty());
}

TEST_F(KEventTypeLibrary, ReferencesReachBasesAcrossLibraries) {
  const auto refName = [&](std::uint32_t ref) { return lib.typeRefs.at(ref).name; };
  const tlb::TypeRef& dispatch = lib.typeRefs.at(Type(lib, "_IKEventDispatcher").baseRef);
  EXPECT_EQ(dispatch.name, "IDispatch");
  EXPECT_EQ(dispatch.guid, IID_IDispatch);
  EXPECT_EQ(lib.imports.at(dispatch.import).file, "stdole2.tlb");
  EXPECT_EQ(refName(Type(lib, "_IKInnerEventListener").baseRef), "IUnknown");

  // GetListeners hands out the items library's enumeration, found there by its IID.
  const tlb::TypeRef& e = lib.typeRefs.at(Type(lib, "_IKEventDispatcher").functions[4].params[0].type.typeRef);
  EXPECT_EQ(e.name, "IKEnum");
  EXPECT_EQ(e.guid, IID_IKEnum);
  EXPECT_EQ(lib.imports.at(e.import).file, "KItems.tlb");
  EXPECT_EQ(e.typeIndex, tlb::kNone);
}

TEST_F(KEventTypeLibrary, CoclassesListTheirInterfacesWithFlags) {
  const tlb::TypeInfo& inner = Type(lib, "_KInnerEventListener");
  ASSERT_EQ(inner.implTypes.size(), 3u);
  const char* names[] = {"IKEventListener", "_IKInnerEventListener", "_IKEventListenerXML"};
  for (std::size_t i = 0; i < 3; ++i) {
    const tlb::TypeRef& ref = lib.typeRefs.at(inner.implTypes[i].typeRef);
    EXPECT_EQ(ref.name, names[i]);
    ASSERT_NE(ref.typeIndex, tlb::kNone);
    EXPECT_EQ(lib.types.at(ref.typeIndex).name, names[i]);
    EXPECT_EQ(inner.implTypes[i].flags, i == 0 ? tlb::kImplflagDefault : 0);
  }
  const tlb::TypeInfo& dispatcher = Type(lib, "_KEventDispatcher");
  ASSERT_EQ(dispatcher.implTypes.size(), 1u);
  EXPECT_EQ(lib.typeRefs.at(dispatcher.implTypes[0].typeRef).name, "_IKEventDispatcher");
  EXPECT_EQ(dispatcher.implTypes[0].flags, tlb::kImplflagDefault);
}

TEST(KItemsTypeLibrary, EnumerationAndItemKeepTheFixedSlots) {
  const tlb::Library lib = Load(KITEMS_TLB_PATH);
  EXPECT_EQ(lib.name, "KItemsLib");
  EXPECT_EQ(lib.libid, LIBID_KItemsLib);
  std::vector<std::string> names;
  for (const tlb::TypeInfo& t : lib.types) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"IKObject", "KItem", "IKItem", "KEnum", "IKEnum"}));

  const std::vector<std::string> object = {
      "ToString id=1 inv=1 slot=7 ret=19 hr (varFormat:c*0=c/11, pbstrText:8*1=4008/a)",
      "SaveToXML id=2 inv=1 slot=8 ret=19 hr (pbstrXML:8*1=4008/a)",
      "LoadFromXML id=3 inv=1 slot=9 ret=19 hr (bstrXML:8*0=8/1)",
  };
  EXPECT_EQ(Functions(Type(lib, "IKObject")), object);
  const tlb::TypeInfo& e = Type(lib, "IKEnum");
  ASSERT_EQ(e.functions.size(), 6u);
  EXPECT_EQ(Describe(e.functions[4]), "Add id=d inv=1 slot=14 ret=19 hr (varItem:c*0=c/1, varBefore:c*0=c/11)");
  // Members added after the fixed ones: For Each's enumerator.
  EXPECT_EQ(e.functions[5].name, "_NewEnum");
  EXPECT_EQ(e.functions[5].memid, DISPID_NEWENUM);
  EXPECT_EQ(e.functions[5].slot, 15);
  EXPECT_EQ(e.tableSlots, 16);
  const tlb::TypeRef& base = lib.typeRefs.at(Type(lib, "IKItem").baseRef);
  EXPECT_EQ(base.name, "IKObject");
  EXPECT_EQ(base.import, tlb::kNone);
  EXPECT_EQ(lib.types.at(base.typeIndex).guid, IID_IKObject);
  EXPECT_EQ(Type(lib, "KItem").guid, CLSID_KItem);
}

}  // namespace
