// The built-in standard OLE Automation library: IUnknown and IDispatch with their members, so
// that the bases every library of ours imports from "stdole2.tlb" resolve without such a file.
// Limitation: parameter types that are structures (REFIID, DISPPARAMS...) are described as
// untyped pointers.
#include "qcompat/com/internal/typelibobject.h"

namespace qcompat::typelib {

namespace {

constexpr GUID kStdoleLibid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

tlb::TypeDesc Plain(VARTYPE vt) { return tlb::TypeDesc{vt, 0, tlb::kNone}; }
tlb::TypeDesc Pointer(VARTYPE vt, std::uint8_t levels = 1) { return tlb::TypeDesc{vt, levels, tlb::kNone}; }

tlb::Param In(const char* name, tlb::TypeDesc type, VARTYPE variantType) {
  tlb::Param p;
  p.name = name;
  p.type = type;
  p.flags = tlb::kParamflagIn;
  p.variantType = variantType;
  return p;
}

tlb::Param Out(const char* name, tlb::TypeDesc type, VARTYPE variantType) {
  tlb::Param p = In(name, type, variantType);
  p.flags = tlb::kParamflagOut;
  return p;
}

tlb::Function Method(const char* name, std::int32_t memid, std::uint16_t slot, tlb::TypeDesc result,
                     std::vector<tlb::Param> params) {
  tlb::Function f;
  f.name = name;
  f.memid = memid;
  f.funcKind = tlb::kFuncPureVirtual;
  f.funcFlags = tlb::kFuncflagRestricted;
  f.slot = slot;
  f.returnType = result;
  f.returnsHresult = result.vt == VT_HRESULT;
  f.params = std::move(params);
  return f;
}

tlb::Library MakeStdole() {
  tlb::Library lib;
  lib.libid = kStdoleLibid;
  lib.major = 2;
  lib.minor = 0;
  lib.name = "stdole";
  lib.helpString = "OLE Automation";

  tlb::TypeInfo unknown;
  unknown.kind = tlb::kTkindInterface;
  unknown.typeFlags = tlb::kTypeflagHidden;
  unknown.guid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  unknown.name = "IUnknown";
  unknown.tableSlots = 3;
  unknown.functions.push_back(Method("QueryInterface", 0x60000000, 0, Plain(VT_HRESULT),
                                     {In("riid", Pointer(VT_VOID), VT_PTR), Out("ppvObj", Pointer(VT_VOID, 2), VT_PTR)}));
  unknown.functions.push_back(Method("AddRef", 0x60000001, 1, Plain(VT_UI4), {}));
  unknown.functions.push_back(Method("Release", 0x60000002, 2, Plain(VT_UI4), {}));

  tlb::TypeInfo dispatch;
  dispatch.kind = tlb::kTkindInterface;
  dispatch.typeFlags = tlb::kTypeflagDispatchable;
  dispatch.guid = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  dispatch.name = "IDispatch";
  dispatch.baseRef = 0;
  dispatch.tableSlots = 7;
  dispatch.functions.push_back(Method("GetTypeInfoCount", 0x60010000, 3, Plain(VT_HRESULT),
                                      {Out("pctinfo", Pointer(VT_UINT), VT_UINT | VT_BYREF)}));
  dispatch.functions.push_back(Method("GetTypeInfo", 0x60010001, 4, Plain(VT_HRESULT),
                                      {In("itinfo", Plain(VT_UINT), VT_UINT), In("lcid", Plain(VT_UI4), VT_UI4),
                                       Out("pptinfo", Pointer(VT_VOID, 2), VT_PTR)}));
  dispatch.functions.push_back(Method("GetIDsOfNames", 0x60010002, 5, Plain(VT_HRESULT),
                                      {In("riid", Pointer(VT_VOID), VT_PTR), In("rgszNames", Pointer(VT_I1, 2), VT_PTR),
                                       In("cNames", Plain(VT_UINT), VT_UINT), In("lcid", Plain(VT_UI4), VT_UI4),
                                       Out("rgdispid", Pointer(VT_I4), VT_I4 | VT_BYREF)}));
  dispatch.functions.push_back(Method("Invoke", 0x60010003, 6, Plain(VT_HRESULT),
                                      {In("dispidMember", Plain(VT_I4), VT_I4), In("riid", Pointer(VT_VOID), VT_PTR),
                                       In("lcid", Plain(VT_UI4), VT_UI4), In("wFlags", Plain(VT_UI2), VT_UI2),
                                       In("pdispparams", Pointer(VT_VOID), VT_PTR),
                                       Out("pvarResult", Pointer(VT_VARIANT), VT_VARIANT | VT_BYREF),
                                       Out("pexcepinfo", Pointer(VT_VOID), VT_PTR),
                                       Out("puArgErr", Pointer(VT_UINT), VT_UINT | VT_BYREF)}));

  tlb::TypeRef unknownRef;
  unknownRef.typeIndex = 0;
  unknownRef.guid = unknown.guid;
  unknownRef.name = unknown.name;
  unknownRef.kind = tlb::kTkindInterface;
  lib.typeRefs.push_back(unknownRef);
  lib.types.push_back(std::move(unknown));
  lib.types.push_back(std::move(dispatch));
  return lib;
}

}  // namespace

bool IsStdoleLibid(REFGUID libid) { return libid == kStdoleLibid; }

ITypeLib* BuiltinStdole() {
  // Never freed: it lives as long as the process, like the system's own library.
  static TypeLibObject* const stdole = new TypeLibObject(MakeStdole(), u"stdole2.tlb");
  stdole->AddRef();
  return stdole;
}

}  // namespace qcompat::typelib
