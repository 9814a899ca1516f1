// What ITypeLib and ITypeInfo tell about the test library: they must agree with calc.idl.
#include <gtest/gtest.h>

#include <vector>

#include "typelib_fixture.h"

namespace calctest {
namespace {

struct TypeAttr {
  ITypeInfo* info;
  TYPEATTR* attr = nullptr;
  explicit TypeAttr(ITypeInfo* i) : info(i) { EXPECT_EQ(info->GetTypeAttr(&attr), S_OK); }
  ~TypeAttr() { info->ReleaseTypeAttr(attr); }
  const TYPEATTR* operator->() const { return attr; }
};

struct FuncDesc {
  ITypeInfo* info;
  FUNCDESC* desc = nullptr;
  FuncDesc(ITypeInfo* i, UINT index) : info(i) { EXPECT_EQ(info->GetFuncDesc(index, &desc), S_OK); }
  ~FuncDesc() { info->ReleaseFuncDesc(desc); }
  const FUNCDESC* operator->() const { return desc; }
};

void InterfaceView(ITypeInfo* dispatch, Ref<ITypeInfo>& out) {
  HREFTYPE ref = 0;
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, out.Out()), S_OK);
}

std::vector<std::string> Names(ITypeInfo* info, MEMBERID memid) {
  BSTR names[8] = {};
  UINT count = 0;
  EXPECT_EQ(info->GetNames(memid, names, 8, &count), S_OK);
  std::vector<std::string> out;
  for (UINT i = 0; i < count; ++i) out.push_back(Take(names[i]));
  return out;
}

TEST_F(TypeLibTest, LibraryAttributesAndTypesFollowTheDefinition) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_CalcLib);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  lib_->ReleaseTLibAttr(attr);

  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), "CalcLib");
  EXPECT_EQ(Take(doc), "Calculator 1.0 Type Library");

  // Types enter the library in the order they are first named inside it.
  const struct {
    const char* name;
    TYPEKIND kind;
    const GUID* guid;
  } types[] = {{"Calculator", TKIND_COCLASS, &CLSID_Calculator},
               {"ICalculator", TKIND_DISPATCH, &IID_ICalculator},
               {"ICounter", TKIND_INTERFACE, &IID_ICounter},
               {"ICalculatorEvents", TKIND_DISPATCH, &DIID_ICalculatorEvents}};
  ASSERT_EQ(lib_->GetTypeInfoCount(), 4u);
  for (UINT i = 0; i < 4; ++i) {
    SCOPED_TRACE(types[i].name);
    TYPEKIND kind;
    ASSERT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, types[i].kind);
    ASSERT_EQ(lib_->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), types[i].name);
    Ref<ITypeInfo> info;
    ASSERT_EQ(lib_->GetTypeInfo(i, info.Out()), S_OK);
    EXPECT_EQ(TypeAttr(info.Get())->guid, *types[i].guid);
  }
  Ref<ITypeInfo> none;
  EXPECT_EQ(lib_->GetTypeInfo(4, none.Out()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(lib_->GetTypeInfoOfGuid(GUID_NULL, none.Out()), TYPE_E_ELEMENTNOTFOUND);
  ITypeComp* comp = nullptr;
  EXPECT_EQ(lib_->GetTypeComp(&comp), E_NOTIMPL);
  EXPECT_EQ(comp, nullptr);
}

TEST_F(TypeLibTest, DualInterfaceHasDispatchViewAndInterfaceView) {
  {
    TypeAttr attr(calculator_.Get());
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 7 + 9);  // IUnknown's and IDispatch's members come first
    EXPECT_EQ(attr->cbSizeVft, 7 * sizeof(void*));
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(attr->cImplTypes, 1);
  }
  Ref<ITypeInfo> itf;
  InterfaceView(calculator_.Get(), itf);
  {
    TypeAttr attr(itf.Get());
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->guid, IID_ICalculator);
    EXPECT_EQ(attr->cFuncs, 9);
    EXPECT_EQ(attr->cbSizeVft, (7 + 9) * sizeof(void*));
  }
  // Both views' base is IDispatch, from the built-in standard library.
  for (ITypeInfo* view : {calculator_.Get(), itf.Get()}) {
    HREFTYPE ref = 0;
    ASSERT_EQ(view->GetRefTypeOfImplType(0, &ref), S_OK);
    Ref<ITypeInfo> base;
    ASSERT_EQ(view->GetRefTypeInfo(ref, base.Out()), S_OK);
    TypeAttr attr(base.Get());
    EXPECT_EQ(attr->guid, IID_IDispatch);
    EXPECT_EQ(attr->cFuncs, 4);
  }
  HREFTYPE ref = 0;
  EXPECT_EQ(itf->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);

  FuncDesc first(calculator_.Get(), 0);
  EXPECT_EQ(first->memid, 0x60000000);  // QueryInterface
  EXPECT_TRUE(first->wFuncFlags & FUNCFLAG_FRESTRICTED);
}

TEST_F(TypeLibTest, FunctionDescriptionsFollowTheDefinition) {
  Ref<ITypeInfo> itf;
  InterfaceView(calculator_.Get(), itf);
  const VARTYPE byRef = VT_PTR;
  struct Case {
    UINT index;
    MEMBERID memid;
    INVOKEKIND invkind;
    std::vector<VARTYPE> params;  // top-level vt of each parameter
    std::vector<USHORT> flags;
    int slot;
  };
  const Case cases[] = {
      {0, 1, INVOKE_FUNC, {VT_I4, VT_I4, byRef}, {PARAMFLAG_FIN, PARAMFLAG_FIN, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}, 7},
      {1, 2, INVOKE_PROPERTYGET, {byRef}, {PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}, 8},
      {2, 2, INVOKE_PROPERTYPUT, {VT_BSTR}, {PARAMFLAG_FIN}, 9},
      {3, 3, INVOKE_FUNC, {VT_VARIANT, VT_VARIANT, byRef},
       {PARAMFLAG_FIN, PARAMFLAG_FIN | PARAMFLAG_FOPT, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}, 10},
      {4, 4, INVOKE_FUNC, {VT_R8, VT_I4, byRef},
       {PARAMFLAG_FIN, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}, 11},
      {7, 7, INVOKE_FUNC, {byRef, byRef}, {PARAMFLAG_FIN, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    FuncDesc f(itf.Get(), c.index);
    EXPECT_EQ(f->memid, c.memid);
    EXPECT_EQ(f->invkind, c.invkind);
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(f->callconv, CC_STDCALL);
    EXPECT_EQ(f->oVft, c.slot * static_cast<int>(sizeof(void*)));
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    ASSERT_EQ(f->cParams, static_cast<SHORT>(c.params.size()));
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(f->lprgelemdescParam[i].tdesc.vt, c.params[i]) << "parameter " << i;
      EXPECT_EQ(f->lprgelemdescParam[i].paramdesc.wParamFlags, c.flags[i]) << "parameter " << i;
    }
  }
  // Scale's base defaults to 10; Attach takes the library's own ICounter.
  {
    FuncDesc scale(itf.Get(), 4);
    const PARAMDESCEX* ex = scale->lprgelemdescParam[1].paramdesc.pparamdescex;
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->varDefaultValue.vt, VT_I4);
    EXPECT_EQ(ex->varDefaultValue.lVal, 10);
    EXPECT_EQ(scale->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_R8);
  }
  {
    FuncDesc attach(itf.Get(), 7);
    const TYPEDESC* pointee = attach->lprgelemdescParam[0].tdesc.lptdesc;
    ASSERT_EQ(pointee->vt, VT_USERDEFINED);
    Ref<ITypeInfo> counter;
    ASSERT_EQ(itf->GetRefTypeInfo(pointee->hreftype, counter.Out()), S_OK);
    EXPECT_EQ(TypeAttr(counter.Get())->guid, IID_ICounter);
  }
  // The dispatch view shows the result as the value: Add is "long Add(long a, long b)".
  FuncDesc add(calculator_.Get(), 7);
  EXPECT_EQ(add->memid, 1);
  EXPECT_EQ(add->funckind, FUNC_DISPATCH);
  EXPECT_EQ(add->cParams, 2);
  EXPECT_EQ(add->elemdescFunc.tdesc.vt, VT_I4);
  FUNCDESC* none = nullptr;
  EXPECT_EQ(itf->GetFuncDesc(9, &none), TYPE_E_ELEMENTNOTFOUND);
  VARDESC* var = nullptr;
  EXPECT_EQ(itf->GetVarDesc(0, &var), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, NamesAndDocumentationOfMembers) {
  Ref<ITypeInfo> itf;
  InterfaceView(calculator_.Get(), itf);
  EXPECT_EQ(Names(itf.Get(), 1), (std::vector<std::string>{"Add", "a", "b", "pnSum"}));
  EXPECT_EQ(Names(calculator_.Get(), 1), (std::vector<std::string>{"Add", "a", "b"}));
  EXPECT_EQ(Names(calculator_.Get(), 4), (std::vector<std::string>{"Scale", "factor", "base"}));
  BSTR names[2] = {};
  UINT count = 9;
  EXPECT_EQ(itf->GetNames(99, names, 2, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(count, 0u);

  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(calculator_->GetDocumentation(1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), "Add");
  EXPECT_EQ(Take(doc), "Adds two numbers");
  ASSERT_EQ(calculator_->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), "ICalculator");
  EXPECT_EQ(Take(doc), "ICalculator Interface");

  UINT index = 99;
  Ref<ITypeLib> owner;
  ASSERT_EQ(calculator_->GetContainingTypeLib(owner.Out(), &index), S_OK);
  EXPECT_EQ(owner.Get(), lib_.Get());
  EXPECT_EQ(index, 1u);
}

TEST_F(TypeLibTest, IdsOfNamesAreCaseInsensitiveWithParametersAfterTheMember) {
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
  };
  const Case cases[] = {
      {{u"Add"}, S_OK, {1}},
      {{u"aDD"}, S_OK, {1}},
      {{u"ADD", u"B", u"a"}, S_OK, {1, 1, 0}},
      {{u"label"}, S_OK, {2}},
      {{u"Scale", u"base"}, S_OK, {4, 1}},
      {{u"Nothing"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},
      {{u"Nothing", u"a"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
      {{u"Add", u"zz", u"b"}, DISP_E_UNKNOWNNAME, {1, MEMBERID_NIL, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names[0].begin(), c.names[0].end()));
    std::vector<LPOLESTR> names;
    for (const std::u16string& n : c.names) names.push_back(const_cast<LPOLESTR>(n.c_str()));
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(calculator_->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(TypeLibTest, CoclassListsItsInterfacesWithTheirFlags) {
  Ref<ITypeInfo> coclass;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(CLSID_Calculator, coclass.Out()), S_OK);
  EXPECT_EQ(TypeAttr(coclass.Get())->cImplTypes, 2);
  EXPECT_TRUE(TypeAttr(coclass.Get())->wTypeFlags & TYPEFLAG_FCANCREATE);
  const struct {
    const GUID* iid;
    INT flags;
  } expected[] = {{&IID_ICalculator, IMPLTYPEFLAG_FDEFAULT}, {&DIID_ICalculatorEvents, IMPLTYPEFLAG_FSOURCE}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = -1;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, expected[i].flags);
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    Ref<ITypeInfo> member;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, member.Out()), S_OK);
    EXPECT_EQ(TypeAttr(member.Get())->guid, *expected[i].iid);
  }
  void* object = nullptr;
  EXPECT_EQ(calculator_->CreateInstance(nullptr, IID_IUnknown, &object), TYPE_E_WRONGTYPEKIND);
}

TEST_F(TypeLibTest, DispinterfaceListsOnlyItsOwnMembers) {
  Ref<ITypeInfo> events;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(DIID_ICalculatorEvents, events.Out()), S_OK);
  TypeAttr attr(events.Get());
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 1);
  FuncDesc onResult(events.Get(), 0);
  EXPECT_EQ(onResult->memid, 1);
  EXPECT_EQ(onResult->funckind, FUNC_DISPATCH);
  EXPECT_EQ(onResult->elemdescFunc.tdesc.vt, VT_VOID);
  HREFTYPE ref = 0;
  EXPECT_EQ(events->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, LibraryFindsNamesOfTypesAndMembers) {
  std::u16string buffer = u"icalculator";
  BOOL found = FALSE;
  ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(buffer, u"ICalculator");  // handed back as the library spells it
  buffer = u"nosuchname";
  ASSERT_EQ(lib_->IsName(buffer.data(), 0, &found), S_OK);
  EXPECT_FALSE(found);

  std::u16string member = u"scale";
  ITypeInfo* infos[2] = {};
  MEMBERID ids[2] = {};
  USHORT count = 2;
  ASSERT_EQ(lib_->FindName(member.data(), 0, infos, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(TypeAttr(infos[0])->guid, IID_ICalculator);
  infos[0]->Release();
}

}  // namespace
}  // namespace calctest
