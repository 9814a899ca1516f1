// CoGetClassObject, CoCreateInstance(Ex), CoFreeUnusedLibraries(Ex) and OleRun.
#include "qcompat/com/cocreate.h"

#include "qcompat/com/internal/apartmentstate.h"
#include "qcompat/com/internal/classcache.h"
#include "qcompat/com/runnable.h"
#include "qcompat/com/internal/threadclasses.h"
#include "qcompat/kernel/waits.h"

namespace {

// What every creation checks first; S_OK lets it go on to the class table.
inline HRESULT Admit(DWORD dwClsContext) {
  if (const HRESULT hr = qcompat::com::CheckApartment(); FAILED(hr)) return hr;
  // Local and remote servers are not served: a class asked for only there is not registered.
  return (dwClsContext & CLSCTX_INPROC_SERVER) ? S_OK : REGDB_E_CLASSNOTREG;
}

}  // namespace

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (const HRESULT hr = Admit(dwClsContext); FAILED(hr)) return hr;
  IUnknown* classObject = nullptr;
  if (const HRESULT hr = qcompat::com::AcquireClassObject(rclsid, &classObject); FAILED(hr)) return hr;
  const HRESULT hr = classObject->QueryInterface(riid, ppv);
  classObject->Release();
  return hr;
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (const HRESULT hr = Admit(dwClsContext); FAILED(hr)) return hr;
  if (IClassFactory* factory = qcompat::com::CachedFactory(rclsid)) {
    return qcompat::com::CallFactory(factory, pUnkOuter, riid, ppv);
  }
  return qcompat::com::CreateFromClass(rclsid, pUnkOuter, riid, ppv);
}

STDAPI CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx, COSERVERINFO* /*pServerInfo*/,
                          DWORD dwCount, MULTI_QI* pResults) {
  if (dwCount == 0 || !pResults) return E_INVALIDARG;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (!pResults[i].pIID) return E_INVALIDARG;
    pResults[i].pItf = nullptr;
    pResults[i].hr = E_NOINTERFACE;
  }
  IUnknown* object = nullptr;
  const HRESULT created =
      CoCreateInstance(rclsid, punkOuter, dwClsCtx, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(created)) {
    for (DWORD i = 0; i < dwCount; ++i) pResults[i].hr = created;
    return created;
  }
  DWORD found = 0;
  for (DWORD i = 0; i < dwCount; ++i) {
    pResults[i].hr = object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
    if (SUCCEEDED(pResults[i].hr)) {
      ++found;
    } else {
      pResults[i].pItf = nullptr;
    }
  }
  object->Release();
  if (found == dwCount) return S_OK;
  return found ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

STDAPI_(void) CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD /*dwReserved*/) {
  qcompat::com::FreeUnusedServers(dwUnloadDelay);
}

STDAPI_(void) CoFreeUnusedLibraries() { qcompat::com::FreeUnusedServers(INFINITE); }

STDAPI OleRun(LPUNKNOWN pUnknown) {
  if (!pUnknown) return E_INVALIDARG;
  IRunnableObject* runnable = nullptr;
  if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) || !runnable) {
    return S_OK;  // an object without a running state is always running
  }
  const HRESULT hr = runnable->Run(nullptr);
  runnable->Release();
  return hr;
}
