// CComPtr and CComQIPtr: an owned interface reference (AddRef on copy, Release on reset and
// destruction). Not synchronised: one smart pointer serves one thread at a time.
#pragma once

#include <utility>

#include "qcompat/atl/atldef.h"
#include "qcompat/com/com.h"

namespace ATL {

template <class T>
class CComPtrBase {
 public:
  ~CComPtrBase() noexcept {
    if (p) p->Release();
  }
  operator T*() const noexcept { return p; }
  T& operator*() const noexcept { return *p; }
  T** operator&() noexcept { return &p; }
  T* operator->() const noexcept { return p; }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator==(T* pT) const noexcept { return p == pT; }
  bool operator!=(T* pT) const noexcept { return p != pT; }
  bool operator<(T* pT) const noexcept { return p < pT; }

  void Release() noexcept {
    T* old = p;
    if (old) {
      p = nullptr;
      old->Release();
    }
  }
  // Whether both point at the same object (by their IUnknown identities).
  bool IsEqualObject(IUnknown* pOther) noexcept {
    if (!p && !pOther) return true;
    if (!p || !pOther) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    const bool same = a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }
  // Takes over p2's reference.
  void Attach(T* p2) noexcept {
    if (p) p->Release();
    p = p2;
  }
  // Hands the reference to the caller.
  T* Detach() noexcept {
    T* pt = p;
    p = nullptr;
    return pt;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    Release();
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, pUnkOuter, dwClsContext);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  T* p;

 protected:
  CComPtrBase() noexcept : p(nullptr) {}
  explicit CComPtrBase(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
};

template <class T>
class CComPtr : public CComPtrBase<T> {
 public:
  CComPtr() noexcept {}
  CComPtr(T* lp) noexcept : CComPtrBase<T>(lp) {}
  CComPtr(const CComPtr<T>& lp) noexcept : CComPtrBase<T>(lp.p) {}
  CComPtr(CComPtr<T>&& lp) noexcept { this->p = lp.Detach(); }
  T* operator=(T* lp) noexcept {
    if (lp) lp->AddRef();
    this->Attach(lp);
    return this->p;
  }
  T* operator=(const CComPtr<T>& lp) noexcept { return *this = lp.p; }
  CComPtr<T>& operator=(CComPtr<T>&& lp) noexcept {
    if (this != &lp) this->Attach(lp.Detach());
    return *this;
  }
};

// A pointer that QueryInterfaces what it is given for T's IID.
template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept {}
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr<T>& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(IUnknown* lp) noexcept {
    if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&this->p));
  }
  T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
  T* operator=(const CComQIPtr<T>& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
  T* operator=(IUnknown* lp) noexcept {
    T* q = nullptr;
    if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&q));
    this->Attach(q);
    return this->p;
  }
};

// For IUnknown itself there is nothing to ask for.
template <>
class CComQIPtr<IUnknown> : public CComPtr<IUnknown> {
 public:
  CComQIPtr() noexcept {}
  CComQIPtr(IUnknown* lp) noexcept {
    if (lp) lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&this->p));
  }
  CComQIPtr(const CComQIPtr<IUnknown>& lp) noexcept : CComPtr<IUnknown>(lp.p) {}
  IUnknown* operator=(IUnknown* lp) noexcept {
    IUnknown* q = nullptr;
    if (lp) lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&q));
    this->Attach(q);
    return this->p;
  }
  IUnknown* operator=(const CComQIPtr<IUnknown>& lp) noexcept { return CComPtr<IUnknown>::operator=(lp.p); }
};

}  // namespace ATL
