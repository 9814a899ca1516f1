// The module of libkevent: CKEventModule, the class table and the in-process server's exports.
//
// The class table serves, in this order, the dispatcher and the inner event listener, each
// through a cached class factory created on the first DllGetClassObject for it; both classes
// may be aggregated. DllCanUnloadNow answers S_OK exactly when no object of either class, no
// server lock and no class object held outside the module is alive.
//
// Registration runs, with the thread's locale set to the system default and restored on every
// path: the AppID script (kevent.rgs), the two classes' scripts, then the type library
// (resource TYPELIB 1, else libkevent.tlb beside the module), per machine; unregistration the
// same in reverse, the keys AppID and CLSID themselves kept. The first failure stops either walk
// and is the answer; what ran before it stays.
#include "kevent.h"
#include "kevent/_keventdispatcher.h"
#include "kevent/_kinnereventlistener.h"
#include "kevent/keventresource.h"
#include "qcompat/atl/atl.h"

// In this file, so that the table's order is the order of these lines.
OBJECT_ENTRY_AUTO(CLSID__KEventDispatcher, _CKEventDispatcher)
OBJECT_ENTRY_AUTO(CLSID__KInnerEventListener, _CKInnerEventListener)

namespace {

class CKEventModule : public CAtlDllModuleT<CKEventModule> {
 public:
  DECLARE_LIBID(LIBID_KEventLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(IDR_KEVENT, "{42015B5C-D0DE-4DA2-9F7D-BA96235FA3F0}")
};

CKEventModule _AtlModule;

}  // namespace

STDAPI_(BOOL) DllMain(HINSTANCE /*hInstance*/, DWORD dwReason, LPVOID lpReserved) {
  return _AtlModule.DllMain(dwReason, lpReserved);
}

STDAPI DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

STDAPI DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }
