// CComVariant: a VARIANT that owns its value (VariantClear on destruction, VariantCopy on copy).
// A failed copy or conversion leaves it VT_ERROR with the failure in scode, as on the platform.
#pragma once

#include "qcompat/atl/atldef.h"
#include "qcompat/atl/atlplatform.h"
#include "qcompat/com/com.h"

namespace ATL {

class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  ~CComVariant() noexcept { ::VariantClear(this); }
  CComVariant(const VARIANT& varSrc) noexcept { Init(&varSrc); }
  CComVariant(const CComVariant& varSrc) noexcept : tagVARIANT() { Init(&varSrc); }
  CComVariant(LPCOLESTR lpszSrc) noexcept {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  CComVariant(bool bSrc) noexcept {
    ::VariantInit(this);
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(LONG nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ::VariantInit(this);
    vt = vtSrc;
    lVal = nSrc;
  }
#ifdef _WIN32
  // LONG is long on the platform, so an int (a literal such as 7) needs a constructor of its own;
  // here LONG is int and the one above serves it.
  CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ::VariantInit(this);
    vt = vtSrc;
    intVal = nSrc;
  }
#endif
  CComVariant(ULONG nSrc) noexcept {
    ::VariantInit(this);
    vt = VT_UI4;
    ulVal = nSrc;
  }
  CComVariant(LONGLONG nSrc) noexcept {
    ::VariantInit(this);
    vt = VT_I8;
    llVal = nSrc;
  }
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept {
    ::VariantInit(this);
    vt = vtSrc;
    dblVal = dblSrc;
  }
  CComVariant(IUnknown* pSrc) noexcept {
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (punkVal) punkVal->AddRef();
  }

  CComVariant& operator=(const CComVariant& varSrc) noexcept {
    if (this != &varSrc) Copy(&varSrc);
    return *this;
  }
  CComVariant& operator=(const VARIANT& varSrc) noexcept {
    if (static_cast<const VARIANT*>(this) != &varSrc) Copy(&varSrc);
    return *this;
  }
  CComVariant& operator=(LPCOLESTR lpszSrc) noexcept {
    ::VariantClear(this);
    vt = VT_BSTR;
    bstrVal = ::SysAllocString(lpszSrc);
    if (!bstrVal && lpszSrc) {
      vt = VT_ERROR;
      scode = E_OUTOFMEMORY;
    }
    return *this;
  }

  HRESULT Clear() noexcept { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) noexcept {
    const HRESULT hr = _AtlVariantCopy(this, pSrc);
    if (FAILED(hr)) {
      vt = VT_ERROR;
      scode = hr;
    }
    return hr;
  }
  // Takes over pSrc's value; pSrc is left VT_EMPTY.
  HRESULT Attach(VARIANT* pSrc) noexcept {
    if (!pSrc) return E_INVALIDARG;
    const HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *pSrc;
    pSrc->vt = VT_EMPTY;
    return S_OK;
  }
  // Hands the value over to pDest (cleared first); this is left VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) noexcept {
    if (!pDest) return E_POINTER;
    const HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr)) return hr;
    *pDest = *static_cast<VARIANT*>(this);
    vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
    return _AtlVariantChangeType(this, pSrc ? pSrc : this, 0, vtNew);
  }
  HRESULT CopyTo(BSTR* pstrDest) const noexcept {
    if (!pstrDest) return E_POINTER;
    *pstrDest = nullptr;
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *pstrDest = ::SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), ::SysStringByteLen(bstrVal));
    return (*pstrDest || !bstrVal) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  void Init(const VARIANT* pSrc) noexcept {
    ::VariantInit(this);
    Copy(pSrc);
  }
};

}  // namespace ATL
