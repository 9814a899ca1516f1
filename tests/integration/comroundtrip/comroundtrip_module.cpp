// The round-trip server: an in-process module of QLib's kind, built only for the tests. Its one
// class answers through a dual interface described by the embedded type library, and reports
// failures the way every component does: a CQException thrown inside the COM boundary guard,
// which becomes E_QEXCEPTION with the exception's XML as the error information.
#include "comroundtrip.h"

#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE ROUNDTRIP_SOURCEFILE

namespace {

class ATL_NO_VTABLE CRoundTrip : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CRoundTrip, &CLSID_RoundTrip>,
                                 public ISupportErrorInfoImpl<&IID_IRoundTrip>,
                                 public IDispatchImpl<IRoundTrip, &IID_IRoundTrip, &LIBID_RoundTripLib, 1, 0> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)

  BEGIN_COM_MAP(CRoundTrip)
  COM_INTERFACE_ENTRY(IRoundTrip)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  STDMETHOD(Add)(LONG a, LONG b, LONG* result) override {
    return QComGuard(_T("CRoundTrip::Add"), QSOURCEFILE, __LINE__, IID_IRoundTrip, CLSID_RoundTrip, [&] {
      if (!result) {
        throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__,
                          _T("CRoundTrip::Add"));
      }
      *result = a + b;
    });
  }

  // Always fails: the reason given becomes the description of the throw site's entry.
  STDMETHOD(Fail)(BSTR why) override {
    return QComGuard(ROUNDTRIP_FAIL_METHOD, QSOURCEFILE, __LINE__, IID_IRoundTrip, CLSID_RoundTrip, [&] {
      CQException exception(why, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__, ROUNDTRIP_FAIL_METHOD);
      exception.AddValue(ROUNDTRIP_LENGTH_VALUE, static_cast<int>(SysStringLen(why)));
      throw exception;
    });
  }
};

OBJECT_ENTRY_AUTO(CLSID_RoundTrip, CRoundTrip)

class CRoundTripModule : public CAtlDllModuleT<CRoundTripModule> {
 public:
  DECLARE_LIBID(LIBID_RoundTripLib)
};

CRoundTripModule _AtlModule;

}  // namespace

// The module's entry point, found by the loader: extern "C" and __stdcall on the platform, and
// visible to qcompat's loader here.
STDAPI_(BOOL) DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved) {
  return _AtlModule.DllMain(dwReason, lpReserved);
}

STDAPI DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

STDAPI DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }
