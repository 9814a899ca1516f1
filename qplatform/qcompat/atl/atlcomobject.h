// The classes that make a class with an interface map a real object: they add IUnknown (the count
// and QueryInterface) and tie the object's life to the module's lock count.
//
//   CComObject<T>           a plain object; locks the module while it lives
//   CComObjectNoLock<T>     the same without the module lock (class objects, module internals)
//   CComObjectCached<T>     a class object kept in the object map: locks the module while it has
//                           references beyond the map's own (count 1 -> 2 locks, 2 -> 1 unlocks)
//   CComContainedObject<T>  T as the inner part of an aggregate: IUnknown goes to the outer unknown
//   CComAggObject<T>        an aggregatable object: its own IUnknown is the inner unknown that
//                           the outer object holds, and T's interfaces delegate to the outer one
//   CComPolyObject<T>       either of the two, decided at creation by whether there is an outer
//
// Destruction: when the count reaches zero the object is deleted; its destructor first sets the
// count to a large negative value, so that references taken and dropped during FinalRelease can
// never bring it to zero again (no second deletion), then runs FinalRelease, then unlocks the
// module.
#pragma once

#include <cstdint>
#include <new>

#include "qcompat/atl/atlmodule.h"

namespace ATL {

// The value a dying object's count is set to before FinalRelease.
inline constexpr LONG _AtlDestructionCount = -(INT32_MAX / 2);

inline void _AtlModuleLock() noexcept {
  if (_pAtlModule) _pAtlModule->Lock();
}
inline void _AtlModuleUnlock() noexcept {
  if (_pAtlModule) _pAtlModule->Unlock();
}

template <class Base>
class CComObject : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObject(void* = nullptr) noexcept { _AtlModuleLock(); }
  virtual ~CComObject() noexcept {
    this->m_dwRef = _AtlDestructionCount;
    this->FinalRelease();
    _AtlModuleUnlock();
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }
  template <class Q>
  HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  // A new object with count 0 (the caller AddRefs it) after FinalConstruct; null and the failure
  // otherwise, the half-built object destroyed.
  static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) noexcept;
};

template <class Base>
HRESULT WINAPI CComObject<Base>::CreateInstance(CComObject<Base>** pp) noexcept {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  auto* p = new (std::nothrow) CComObject<Base>();
  if (!p) return E_OUTOFMEMORY;
  p->SetVoid(nullptr);
  p->InternalFinalConstructAddRef();
  HRESULT hr = p->_AtlInitialConstruct();
  if (SUCCEEDED(hr)) hr = p->FinalConstruct();
  if (SUCCEEDED(hr)) hr = p->_AtlFinalConstruct();
  p->InternalFinalConstructRelease();
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  *pp = p;
  return hr;
}

template <class Base>
class CComObjectNoLock : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObjectNoLock(void* = nullptr) noexcept {}
  virtual ~CComObjectNoLock() noexcept {
    this->m_dwRef = _AtlDestructionCount;
    this->FinalRelease();
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }
};

// The 1 -> 2 and 2 -> 1 steps and their module lock happen together under the object's own lock,
// so that racing AddRef and Release calls cannot unlock the module before the lock they undo.
template <class Base>
class CComObjectCached : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObjectCached(void* = nullptr) noexcept {}
  virtual ~CComObjectCached() noexcept {
    this->m_dwRef = _AtlDestructionCount;
    this->FinalRelease();
  }
  HRESULT _AtlInitialConstruct() {
    const HRESULT hr = m_csCached.Init();
    return FAILED(hr) ? hr : Base::_AtlInitialConstruct();
  }
  STDMETHOD_(ULONG, AddRef)() override {
    CComCritSecLock<CComSafeDeleteCriticalSection> hold(m_csCached, false);
    const bool held = SUCCEEDED(hold.Lock());
    const ULONG l = this->InternalAddRef();
    if (l == 2 && held) _AtlModuleLock();
    return l;
  }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l;
    {
      CComCritSecLock<CComSafeDeleteCriticalSection> hold(m_csCached, false);
      const bool held = SUCCEEDED(hold.Lock());
      l = this->InternalRelease();
      if (l == 1 && held) _AtlModuleUnlock();
    }
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }

 private:
  CComSafeDeleteCriticalSection m_csCached;
};

template <class Base>
class CComContainedObject : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComContainedObject(void* pv) noexcept { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override { return this->OuterQueryInterface(iid, ppvObject); }
  template <class Q>
  HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  IUnknown* GetControllingUnknown() noexcept { return this->m_pOuterUnknown; }
};

// What an aggregated and a polymorphic object share: the inner unknown, which counts the object's
// own references and answers IUnknown with itself, around the contained object whose IUnknown
// calls go to the controlling unknown.
template <class contained>
class CComInnerUnknownT : public IUnknown,
                          public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  typedef contained _BaseClass;
  typedef CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> _Root;

  virtual ~CComInnerUnknownT() noexcept = default;
  HRESULT _AtlInitialConstruct() {
    const HRESULT hr = m_contained._AtlInitialConstruct();
    return FAILED(hr) ? hr : _Root::_AtlInitialConstruct();
  }
  HRESULT _AtlFinalConstruct() { return m_contained._AtlFinalConstruct(); }
  void FinalRelease() {
    _Root::FinalRelease();
    m_contained.FinalRelease();
  }
  void InternalFinalConstructAddRef() { m_contained.InternalFinalConstructAddRef(); }
  void InternalFinalConstructRelease() { m_contained.InternalFinalConstructRelease(); }
  void SetVoid(void* pv) { m_contained.SetVoid(pv); }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (InlineIsEqualUnknown(iid)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppvObject);
  }

  CComContainedObject<contained> m_contained;

 protected:
  // bSelfWithoutOuter: with no outer unknown the object controls itself. Decided here, where the
  // IUnknown base is already built, so that `this` may be converted to it.
  CComInnerUnknownT(void* pvOuter, bool bSelfWithoutOuter) noexcept
      : m_contained(pvOuter || !bSelfWithoutOuter ? pvOuter : static_cast<IUnknown*>(this)) {}
};

template <class contained>
class CComAggObject : public CComInnerUnknownT<contained> {
 public:
  typedef typename CComInnerUnknownT<contained>::_Root _Root;

  explicit CComAggObject(void* pv) noexcept : CComInnerUnknownT<contained>(pv, false) { _AtlModuleLock(); }
  ~CComAggObject() noexcept override {
    this->m_dwRef = _AtlDestructionCount;
    this->FinalRelease();
    _AtlModuleUnlock();
  }
  HRESULT FinalConstruct() {
    _Root::FinalConstruct();
    return this->m_contained.FinalConstruct();
  }
};

template <class contained>
class CComPolyObject : public CComInnerUnknownT<contained> {
 public:
  typedef typename CComInnerUnknownT<contained>::_Root _Root;

  // Without an outer unknown the object is its own: the contained part's IUnknown calls come back
  // here.
  explicit CComPolyObject(void* pv) noexcept : CComInnerUnknownT<contained>(pv, true) { _AtlModuleLock(); }
  ~CComPolyObject() noexcept override {
    this->m_dwRef = _AtlDestructionCount;
    this->FinalRelease();
    _AtlModuleUnlock();
  }
  HRESULT FinalConstruct() {
    // While FinalConstruct runs, references through the contained part count on this object.
    this->InternalAddRef();
    _Root::FinalConstruct();
    const HRESULT hr = this->m_contained.FinalConstruct();
    this->InternalRelease();
    return hr;
  }
};

}  // namespace ATL
