// IDispatchImpl: the IDispatch of a dual interface T, driven by T's type information in the type
// library (plibid, wMajor.wMinor) registered on this machine. The type information is loaded on the
// first call that needs it (LoadRegTypeLib, then the type of *piid), kept for the life of the
// module and shared by every object of the class; loading is safe from any thread.
#pragma once

#include <atomic>

#include "qcompat/atl/atlmodule.h"
#include "qcompat/com/com.h"

namespace ATL {

// The cached type information of one interface of one library version.
class CComTypeInfoHolder {
 public:
  const GUID* m_pguid;
  const GUID* m_plibid;
  WORD m_wMajor;
  WORD m_wMinor;
  ITypeInfo* m_pInfo;  // published with release, read with acquire; released at module end

  // A new reference to the type information.
  HRESULT GetTI(LCID lcid, ITypeInfo** ppInfo) noexcept {
    if (!ppInfo) return E_POINTER;
    *ppInfo = nullptr;
    ITypeInfo* info = nullptr;
    const HRESULT hr = Fetch(lcid, info);
    if (FAILED(hr)) return hr;
    info->AddRef();
    *ppInfo = info;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) noexcept {
    if (itinfo != 0) return DISP_E_BADINDEX;
    return GetTI(lcid, pptinfo);
  }
  HRESULT GetIDsOfNames(REFIID /*riid*/, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) noexcept {
    ITypeInfo* info = nullptr;
    const HRESULT hr = Fetch(lcid, info);
    return FAILED(hr) ? hr : info->GetIDsOfNames(rgszNames, cNames, rgdispid);
  }
  // pThis is the object's T interface, whose table the type information describes.
  HRESULT Invoke(void* pThis, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                 VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) noexcept {
    if (!InlineIsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    const HRESULT hr = Fetch(lcid, info);
    return FAILED(hr) ? hr : info->Invoke(pThis, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
  }

 private:
  // The cached information without a new reference (it lives until the module goes away).
  HRESULT Fetch(LCID lcid, ITypeInfo*& info) noexcept {
    info = std::atomic_ref<ITypeInfo*>(m_pInfo).load(std::memory_order_acquire);
    if (info) return S_OK;
    if (!_pAtlModule) return E_UNEXPECTED;
    CComCritSecLock<CComCriticalSection> lock(_pAtlModule->m_csStaticDataInitAndTypeInfo, false);
    HRESULT hr = lock.Lock();
    if (FAILED(hr)) return hr;
    info = std::atomic_ref<ITypeInfo*>(m_pInfo).load(std::memory_order_relaxed);
    if (info) return S_OK;
    ITypeLib* lib = nullptr;
    hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(*m_pguid, &info);
    lib->Release();
    if (FAILED(hr)) return hr;
    hr = _pAtlModule->AddTermFunc(Cleanup, reinterpret_cast<DWORD_PTR>(this));
    if (FAILED(hr)) {
      info->Release();
      info = nullptr;
      return hr;
    }
    std::atomic_ref<ITypeInfo*>(m_pInfo).store(info, std::memory_order_release);
    return S_OK;
  }
  static void WINAPI Cleanup(DWORD_PTR dw) noexcept {
    auto* holder = reinterpret_cast<CComTypeInfoHolder*>(dw);
    if (ITypeInfo* info = std::atomic_ref<ITypeInfo*>(holder->m_pInfo).exchange(nullptr)) info->Release();
  }
};

// T is the dual interface; its IID and the library version are the type information's address.
template <class T, const IID* piid, const GUID* plibid = &CLSID_NULL, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class QCOMPAT_ATL_MODULE_LOCAL ATL_NO_VTABLE IDispatchImpl : public T {
 public:
  typedef tihclass _tihclass;

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override {
    if (itinfo != 0) return DISP_E_BADINDEX;
    if (!pptinfo) return E_POINTER;
    return _tih.GetTypeInfo(itinfo, lcid, pptinfo);
  }
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override {
    return _tih.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
  }
  STDMETHOD(Invoke)(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                    VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
    return _tih.Invoke(static_cast<T*>(this), dispidMember, riid, lcid, wFlags, pdispparams, pvarResult, pexcepinfo,
                       puArgErr);
  }

 protected:
  inline static _tihclass _tih = {piid, plibid, wMajor, wMinor, nullptr};
};

}  // namespace ATL
