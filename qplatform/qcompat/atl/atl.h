// The class framework: object roots and interface maps, objects and aggregation, creators and the
// cached class factory, the DLL module with its object map and registration, the registrar, error
// information, smart pointers and the BSTR and VARIANT wrappers, and its HRESULT exception.
//
// An in-process server in brief:
//   class ATL_NO_VTABLE CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                                public CComCoClass<CThing, &CLSID_Thing>,
//                                public IDispatchImpl<IThing, &IID_IThing, &LIBID_ThingLib, 1, 0> {
//    public:
//     DECLARE_REGISTRY_RESOURCEID(102)
//     BEGIN_COM_MAP(CThing) COM_INTERFACE_ENTRY(IThing) COM_INTERFACE_ENTRY(IDispatch) END_COM_MAP()
//   };
//   OBJECT_ENTRY_AUTO(CLSID_Thing, CThing)
//   class CThingModule : public CAtlDllModuleT<CThingModule> {
//    public:
//     DECLARE_LIBID(LIBID_ThingLib)
//     DECLARE_REGISTRY_APPID_RESOURCEID(101, "{...AppID...}")
//   } _AtlModule;
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, LPVOID* p) { return _AtlModule.DllGetClassObject(c, i, p); }
//   (and DllCanUnloadNow, DllRegisterServer, DllUnregisterServer, DllMain likewise)
// with its resources embedded by CMake (cmake/QResources.cmake):
//   qcompat_embed_resources(TARGET thing RESOURCES REGISTRY 101 appid.rgs REGISTRY 102 thing.rgs
//                           TYPELIB 1 ${thing_idl_TLB} STRINGS 100 "Thing")
#pragma once

#include "qcompat/atl/atlbstr.h"
#include "qcompat/atl/atlcomobject.h"
#include "qcompat/atl/atlcomptr.h"
#include "qcompat/atl/atlcomroot.h"
#include "qcompat/atl/atlcreator.h"
#include "qcompat/atl/atldef.h"
#include "qcompat/atl/atldispatch.h"
#include "qcompat/atl/atlerror.h"
#include "qcompat/atl/atlexcept.h"
#include "qcompat/atl/atlmodule.h"
#include "qcompat/atl/atlregistrar.h"
#include "qcompat/atl/atlthreadmodel.h"
#include "qcompat/atl/atlvariant.h"

// As on the platform, code sees the framework's names without qualification unless it opts out.
#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
