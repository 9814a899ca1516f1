// The module of libkitems: its module object (the object map holds KItem and KEnum, entered in
// kitem.cpp and kenum.cpp) and the in-process server's exports. DllCanUnloadNow answers S_OK
// exactly when no object of the library and no server lock is alive.
#include "kitems.h"
#include "qcompat/atl/atl.h"

namespace {

class CKItemsModule : public CAtlDllModuleT<CKItemsModule> {
 public:
  DECLARE_LIBID(LIBID_KItemsLib)
};

CKItemsModule _AtlModule;

}  // namespace

STDAPI_(BOOL) DllMain(HINSTANCE /*hInstance*/, DWORD dwReason, LPVOID lpReserved) {
  return _AtlModule.DllMain(dwReason, lpReserved);
}

STDAPI DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

// The two classes' scripts (ProgIDs, InprocServer32 with ThreadingModel Both) and the type library.
STDAPI DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

STDAPI DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }
