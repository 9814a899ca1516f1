// A small in-process server built only for the tests: one creatable class with a dual interface
// described by its own type library, an AppID, registration scripts and a string table embedded as
// resources, and the four exports.
#include "atltestmodule.h"

#include "qcompat/atl/atl.h"

namespace {

class ATL_NO_VTABLE CTestModuleThing
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CTestModuleThing, &CLSID_TestModuleThing>,
      public ISupportErrorInfoImpl<&IID_ITestModuleThing>,
      public IDispatchImpl<ITestModuleThing, &IID_ITestModuleThing, &LIBID_AtlTestModuleLib, 1, 0> {
 public:
  DECLARE_REGISTRY_RESOURCEID(102)

  BEGIN_COM_MAP(CTestModuleThing)
  COM_INTERFACE_ENTRY(ITestModuleThing)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  STDMETHOD(GetAnswer)(LONG* pnAnswer) override {
    if (!pnAnswer) return E_POINTER;
    *pnAnswer = 42;
    return S_OK;
  }
  STDMETHOD(Add)(LONG a, LONG b, LONG* pnSum) override {
    if (!pnSum) return E_POINTER;
    *pnSum = a + b;
    return S_OK;
  }
  STDMETHOD(Fail)(BSTR description) override { return Error(description, IID_ITestModuleThing, E_INVALIDARG); }
};

OBJECT_ENTRY_AUTO(CLSID_TestModuleThing, CTestModuleThing)

class CAtlTestModule : public CAtlDllModuleT<CAtlTestModule> {
 public:
  DECLARE_LIBID(LIBID_AtlTestModuleLib)
  DECLARE_REGISTRY_APPID_RESOURCEID(101, "{5D1F7A52-3C55-4C0E-9D43-0B0C5B6A7E00}")
};

CAtlTestModule _AtlModule;

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved) {
  return _AtlModule.DllMain(dwReason, lpReserved);
}

STDAPI DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return _AtlModule.DllGetClassObject(rclsid, riid, ppv); }

STDAPI DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

STDAPI DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }
