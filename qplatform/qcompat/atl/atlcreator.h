// Creators (the functions class objects create instances with), the class factory, and the class
// declarations a creatable class makes through CComCoClass.
#pragma once

#include <new>

#include "qcompat/atl/atlcomobject.h"
#include "qcompat/atl/atlerror.h"

namespace ATL {

// Creates a T1 (CComObject<T>, CComAggObject<T>...), pv being its outer unknown (or, for a class
// factory, its creation function): build, stabilise the count, initialise the per-object critical
// section, FinalConstruct, then QueryInterface for riid. Any failure destroys the new object and is
// the answer; *ppv is null then.
template <class T1>
class CComCreator {
 public:
  static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T1* p = new (std::nothrow) T1(pv);
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr)) hr = p->FinalConstruct();
    if (SUCCEEDED(hr)) hr = p->_AtlFinalConstruct();
    p->InternalFinalConstructRelease();
    if (hr == S_OK) hr = p->QueryInterface(riid, ppv);
    if (hr != S_OK) delete p;
    return hr;
  }
};

// The plain creator without an outer unknown, the aggregating one with it.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

// The class object of a class: creates its instances through the creator the object map gave it.
// Meant to live as CComObjectCached<CComClassFactory> in the object map.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  CComClassFactory() noexcept : m_pfnCreateInstance(nullptr) {}

  // An outer unknown may ask only for IUnknown (the inner unknown): else CLASS_E_NOAGGREGATION.
  STDMETHOD(CreateInstance)(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (pUnkOuter && !InlineIsEqualUnknown(riid)) return CLASS_E_NOAGGREGATION;
    if (!m_pfnCreateInstance) return E_UNEXPECTED;
    return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
  }
  // Locks or unlocks the module; always S_OK.
  STDMETHOD(LockServer)(BOOL fLock) override {
    if (fLock) _AtlModuleLock();
    else _AtlModuleUnlock();
    return S_OK;
  }
  // The creator, handed over by the object map as the creation's pv.
  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

  _ATL_CREATORFUNC* m_pfnCreateInstance;
};

}  // namespace ATL

#define DECLARE_CLASSFACTORY_EX(cf) typedef ::ATL::CComCreator<::ATL::CComObjectCached<cf>> _ClassFactoryCreatorClass;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(::ATL::CComClassFactory)

#define DECLARE_AGGREGATABLE(x)                                                                  \
 public:                                                                                         \
  typedef ::ATL::CComCreator2<::ATL::CComCreator<::ATL::CComObject<x>>,                         \
                              ::ATL::CComCreator<::ATL::CComAggObject<x>>> _CreatorClass;

#define DECLARE_NOT_AGGREGATABLE(x)                                                              \
 public:                                                                                         \
  typedef ::ATL::CComCreator2<::ATL::CComCreator<::ATL::CComObject<x>>,                         \
                              ::ATL::CComFailCreator<CLASS_E_NOAGGREGATION>> _CreatorClass;

#define DECLARE_ONLY_AGGREGATABLE(x)                                                             \
 public:                                                                                         \
  typedef ::ATL::CComCreator2<::ATL::CComFailCreator<E_FAIL>,                                   \
                              ::ATL::CComCreator<::ATL::CComAggObject<x>>> _CreatorClass;

#define DECLARE_POLY_AGGREGATABLE(x) \
 public:                             \
  typedef ::ATL::CComCreator<::ATL::CComPolyObject<x>> _CreatorClass;

namespace ATL {

// The class-level declarations of a creatable class: its CLSID, its class object (the class
// factory, cached), aggregatable by default, no description and no component categories, and
// Error() for reporting failures through the thread's error information.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)
  typedef T _CoClass;

  static const CLSID& WINAPI GetObjectCLSID() noexcept { return *pclsid; }
  static LPCOLESTR WINAPI GetObjectDescription() noexcept { return nullptr; }
  static const _ATL_CATMAP_ENTRY* WINAPI GetCategoryMap() noexcept { return nullptr; }

  // Sets error information (source: the class's ProgID, GUID: iid, description) and answers hRes,
  // or DISP_E_EXCEPTION when hRes is 0.
  static HRESULT WINAPI Error(LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept {
    return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
  }
  static HRESULT WINAPI Error(LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile, const IID& iid = GUID_NULL,
                              HRESULT hRes = 0) noexcept {
    return AtlReportError(GetObjectCLSID(), lpszDesc, dwHelpID, lpszHelpFile, iid, hRes);
  }
  // The description is string nID of the module's string table.
  static HRESULT WINAPI Error(UINT nID, const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept {
    return AtlReportError(GetObjectCLSID(), nID, iid, hRes, _pAtlModule ? _pAtlModule->GetResourceInstance() : nullptr);
  }

  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) noexcept {
    return T::_CreatorClass::CreateInstance(punkOuter, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) noexcept {
    return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
};

}  // namespace ATL
