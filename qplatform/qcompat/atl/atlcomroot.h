// Object roots and interface maps: the reference count, QueryInterface driven by a class's table of
// interfaces, and the hooks an object's construction and destruction pass through.
//
// A class derives from CComObjectRootEx<ThreadModel> and its interfaces, and lists them:
//   BEGIN_COM_MAP(CMyObject)
//     COM_INTERFACE_ENTRY(IMyInterface)             the base class IMyInterface, by its IID
//     COM_INTERFACE_ENTRY2(IDispatch, IMyDual)      IDispatch reached through the base IMyDual
//     COM_INTERFACE_ENTRY_IID(IID_IOther, IOther)   an explicit IID for a base class
//     COM_INTERFACE_ENTRY_AGGREGATE(IID_IInner, m_pInnerUnk)   delegated to an aggregated object
//   END_COM_MAP()
// Requests are matched in table order. IUnknown is always answered with the first entry's pointer,
// which is the object's identity; the first entry must therefore be a plain interface entry. The
// class itself is abstract: CComObject and its relatives (atlcomobject.h) add IUnknown.
#pragma once

#include "qcompat/atl/atlthreadmodel.h"

namespace ATL {

typedef HRESULT(WINAPI _ATL_CREATORARGFUNC)(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);

// One interface of a map: its IID (null: every IID, for blind delegation), and either the offset of
// the interface in the object (pFunc _ATL_SIMPLEMAPENTRY) or a function that answers the request
// with dw as its argument.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  DWORD_PTR dw;
  _ATL_CREATORARGFUNC* pFunc;
};

#define _ATL_SIMPLEMAPENTRY (reinterpret_cast<::ATL::_ATL_CREATORARGFUNC*>(static_cast<std::uintptr_t>(1)))

// QueryInterface over a map, pThis being the object the map's offsets start from.
inline HRESULT WINAPI AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                void** ppvObject) noexcept {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (!pThis || !pEntries) return E_INVALIDARG;
  auto at = [pThis](DWORD_PTR offset) { return reinterpret_cast<IUnknown*>(static_cast<char*>(pThis) + offset); };
  if (InlineIsEqualUnknown(iid)) {
    ATLASSERT(pEntries->pFunc == _ATL_SIMPLEMAPENTRY);  // the identity is a plain interface entry
    IUnknown* pUnk = at(pEntries->dw);
    pUnk->AddRef();
    *ppvObject = pUnk;
    return S_OK;
  }
  for (; pEntries->pFunc != nullptr; ++pEntries) {
    const bool blind = pEntries->piid == nullptr;
    if (!blind && !InlineIsEqualGUID(*pEntries->piid, iid)) continue;
    if (pEntries->pFunc == _ATL_SIMPLEMAPENTRY) {
      IUnknown* pUnk = at(pEntries->dw);
      pUnk->AddRef();
      *ppvObject = pUnk;
      return S_OK;
    }
    const HRESULT hr = pEntries->pFunc(pThis, iid, ppvObject, pEntries->dw);
    if (hr == S_OK) return S_OK;
    // An entry for this very IID that fails ends the search; a blind one lets the walk go on.
    if (!blind && FAILED(hr)) {
      *ppvObject = nullptr;
      return hr;
    }
  }
  return E_NOINTERFACE;
}

// The part of an object root that does not depend on the threading model: the count, the outer
// unknown of an aggregated object, and the construction and destruction hooks a class may hide.
class CComObjectRootBase {
 public:
  CComObjectRootBase() noexcept : m_dwRef(0), m_pOuterUnknown(nullptr) {}

  // Runs after the object is built and counted, before the first interface is handed out; a
  // failure destroys the object and is creation's answer.
  HRESULT FinalConstruct() { return S_OK; }
  // Runs once, from the destructor of CComObject and its relatives.
  void FinalRelease() {}
  HRESULT _AtlFinalConstruct() { return S_OK; }
  HRESULT _AtlInitialConstruct() { return S_OK; }
  void _AtlFinalRelease() {}
  // DECLARE_PROTECT_FINAL_CONSTRUCT makes these count, so that FinalConstruct may hand out and
  // release references to the object without destroying it.
  void InternalFinalConstructAddRef() {}
  void InternalFinalConstructRelease() {}
  static void WINAPI ObjectMain(bool /*bStarting*/) {}

  static HRESULT WINAPI InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                               void** ppvObject) {
    return AtlInternalQueryInterface(pThis, pEntries, iid, ppvObject);
  }

  // For an aggregated object: the controlling (outer) unknown's IUnknown.
  ULONG OuterAddRef() {
    ATLASSERT(m_pOuterUnknown);
    return m_pOuterUnknown->AddRef();
  }
  ULONG OuterRelease() {
    ATLASSERT(m_pOuterUnknown);
    return m_pOuterUnknown->Release();
  }
  HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) {
    ATLASSERT(m_pOuterUnknown);
    return m_pOuterUnknown->QueryInterface(iid, ppvObject);
  }

  void SetVoid(void*) {}
  void InternalSetOuterUnknown(IUnknown* pOuter) { m_pOuterUnknown = pOuter; }

  // Delegation to an aggregated object held in a member (COM_INTERFACE_ENTRY_AGGREGATE): a raw
  // IUnknown* or a smart pointer to it.
  template <class Class, auto Member>
  static HRESULT WINAPI _DelegateMember(void* pv, REFIID iid, void** ppvObject, DWORD_PTR) {
    IUnknown* inner = static_cast<Class*>(pv)->*Member;
    if (!inner) return E_NOINTERFACE;
    return inner->QueryInterface(iid, ppvObject);
  }
  // An interface whose pointer is not one of the class's bases (COM_INTERFACE_ENTRY2): found by
  // converting through the base that carries it.
  template <class Class, class Itf, class Via>
  static HRESULT WINAPI _CastThrough(void* pv, REFIID, void** ppvObject, DWORD_PTR) {
    Itf* p = static_cast<Itf*>(static_cast<Via*>(static_cast<Class*>(pv)));
    p->AddRef();
    *ppvObject = p;
    return S_OK;
  }

  // The reference count, reached only through the threading model's atomic operations (or, once the
  // object is being destroyed, by its one remaining owner).
  LONG m_dwRef;
  IUnknown* m_pOuterUnknown;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  typedef ThreadModel _ThreadModel;
  typedef typename ThreadModel::AutoCriticalSection _CritSec;
  typedef typename ThreadModel::AutoDeleteCriticalSection _AutoDelCritSec;

  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() {
    const ULONG l = ThreadModel::Decrement(&m_dwRef);
    ATLASSERT(static_cast<LONG>(l) >= 0);  // the count was above zero: a reference was held
    if (l == 0) AtlAcquireBeforeDestruction(&m_dwRef);
    return l;
  }
  // The per-object critical section, made ready before FinalConstruct.
  HRESULT _AtlInitialConstruct() { return m_critsec.Init(); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

 private:
  _AutoDelCritSec m_critsec;
};

// The object's own lock for a scope: CComObjectRootEx<...>::Lock/Unlock.
template <class T>
class CComObjectLockT {
 public:
  explicit CComObjectLockT(T* p) noexcept : m_p(p) {
    if (m_p) m_p->Lock();
  }
  ~CComObjectLockT() noexcept {
    if (m_p) m_p->Unlock();
  }
  CComObjectLockT(const CComObjectLockT&) = delete;
  CComObjectLockT& operator=(const CComObjectLockT&) = delete;

 private:
  T* m_p;
};

}  // namespace ATL

// Stabilises the count around FinalConstruct (CComCreator calls these).
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                           \
  void InternalFinalConstructAddRef() { this->InternalAddRef(); }   \
  void InternalFinalConstructRelease() { this->InternalRelease(); }

// In a class that aggregates others: the unknown to hand them as their outer one (the outer object's
// when this one is itself aggregated, else its own).
#define DECLARE_GET_CONTROLLING_UNKNOWN() \
 public:                                  \
  virtual IUnknown* GetControllingUnknown() { return this->GetUnknown(); }

#define BEGIN_COM_MAP(x)                                                                              \
 public:                                                                                              \
  typedef x _ComMapClass;                                                                             \
  IUnknown* _GetRawUnknown() {                                                                        \
    return reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(this) + _GetEntries()->dw);            \
  }                                                                                                   \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                                     \
    return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                         \
  }                                                                                                   \
  IUnknown* GetUnknown() { return _GetRawUnknown(); }                                                 \
  static const ::ATL::_ATL_INTMAP_ENTRY* WINAPI _GetEntries() {                                       \
    static const ::ATL::_ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},

#define COM_INTERFACE_ENTRY(x) {&__uuidof(x), offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},

// Interface x, reached through base x2 (for an interface that several bases derive from).
#define COM_INTERFACE_ENTRY2(x, x2) \
  {&__uuidof(x), 0, &::ATL::CComObjectRootBase::_CastThrough<_ComMapClass, x, x2>},

#define COM_INTERFACE_ENTRY2_IID(iid, x, x2) \
  {&(iid), 0, &::ATL::CComObjectRootBase::_CastThrough<_ComMapClass, x, x2>},

#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk) \
  {&(iid), 0, &::ATL::CComObjectRootBase::_DelegateMember<_ComMapClass, &_ComMapClass::punk>},

#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk) \
  {nullptr, 0, &::ATL::CComObjectRootBase::_DelegateMember<_ComMapClass, &_ComMapClass::punk>},

// The map's class derives from its interfaces, so IUnknown's members are overrides; saying so
// keeps clang's -Winconsistent-missing-override quiet in classes that mark their own members.
#define END_COM_MAP()                                                   \
  {nullptr, 0, nullptr}                                                 \
  }                                                                     \
  ;                                                                     \
  return _entries;                                                      \
  }                                                                     \
  ULONG STDMETHODCALLTYPE AddRef() override = 0;                        \
  ULONG STDMETHODCALLTYPE Release() override = 0;                       \
  STDMETHOD(QueryInterface)(REFIID, void**) override = 0;
