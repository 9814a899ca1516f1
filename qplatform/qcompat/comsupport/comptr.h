// _com_ptr_t: the compiler's counted interface pointer, named through
//   _COM_SMARTPTR_TYPEDEF(IFoo, __uuidof(IFoo));   // declares IFooPtr
// It AddRefs what it copies and Releases on reset and destruction; built or assigned from a pointer
// of another interface type (or another _com_ptr_t) it QueryInterfaces for its own IID and is null
// when the object does not answer. The constructors that create an object and the members that
// dereference a null pointer throw _com_error; CreateInstance and QueryInterface answer an HRESULT.
// One object serves one thread at a time.
#pragma once

#include <utility>

#include "qcompat/com/cocreate.h"
#include "qcompat/com/guidstring.h"
#include "qcompat/comsupport/issueerror.h"
#include "qcompat/comsupport/variant_t.h"

// An interface type with its IID. A null _IID stands for the interface's own IID (__uuidof), which
// is what _COM_SMARTPTR_TYPEDEF passes: __uuidof here is a function call, not an address constant.
template <class _Interface, const IID* _IID>
class _com_IIID {
 public:
  typedef _Interface Interface;
  static const IID& GetIID() noexcept {
    if constexpr (_IID != nullptr) {
      return *_IID;
    } else {
      return __uuidof(_Interface);
    }
  }
};

template <class _IIID>
class _com_ptr_t {
 public:
  typedef _IIID ThisIIID;
  typedef typename _IIID::Interface Interface;

  static const IID& GetIID() noexcept { return ThisIIID::GetIID(); }

  _com_ptr_t() noexcept : m_pInterface(nullptr) {}
  _com_ptr_t(decltype(nullptr)) noexcept : m_pInterface(nullptr) {}
  _com_ptr_t(Interface* pInterface) noexcept : m_pInterface(pInterface) { _AddRef(); }
  // fAddRef false takes over the caller's reference.
  _com_ptr_t(Interface* pInterface, bool fAddRef) noexcept : m_pInterface(pInterface) {
    if (fAddRef) _AddRef();
  }
  _com_ptr_t(const _com_ptr_t& cp) noexcept : m_pInterface(cp.m_pInterface) { _AddRef(); }
  _com_ptr_t(_com_ptr_t&& cp) noexcept : m_pInterface(cp.m_pInterface) { cp.m_pInterface = nullptr; }
  template <class _OtherIID>
  _com_ptr_t(const _com_ptr_t<_OtherIID>& p) : m_pInterface(nullptr) {
    _QueryFrom(p.GetInterfacePtr());
  }
  template <class _InterfaceType>
  _com_ptr_t(_InterfaceType* p) : m_pInterface(nullptr) {
    _QueryFrom(p);
  }
  // The object of a VT_UNKNOWN or VT_DISPATCH value (or one converted to it).
  _com_ptr_t(const _variant_t& varSrc) : m_pInterface(nullptr) {
    IUnknown* unk = static_cast<IUnknown*>(varSrc);
    _QueryFrom(unk);
    if (unk) unk->Release();
  }
  explicit _com_ptr_t(const CLSID& clsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL)
      : m_pInterface(nullptr) {
    const HRESULT hr = CreateInstance(clsid, pOuter, dwClsContext);
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  explicit _com_ptr_t(LPCWSTR str, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) : m_pInterface(nullptr) {
    const HRESULT hr = CreateInstance(str, pOuter, dwClsContext);
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  ~_com_ptr_t() noexcept { _Release(); }

  _com_ptr_t& operator=(Interface* pInterface) noexcept {
    if (m_pInterface != pInterface) {
      Interface* old = m_pInterface;
      m_pInterface = pInterface;
      _AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  _com_ptr_t& operator=(const _com_ptr_t& cp) noexcept { return *this = cp.m_pInterface; }
  _com_ptr_t& operator=(_com_ptr_t&& cp) noexcept {
    if (this != &cp) {
      _Release();
      m_pInterface = cp.m_pInterface;
      cp.m_pInterface = nullptr;
    }
    return *this;
  }
  _com_ptr_t& operator=(decltype(nullptr)) noexcept {
    _Release();
    return *this;
  }
  template <class _OtherIID>
  _com_ptr_t& operator=(const _com_ptr_t<_OtherIID>& p) {
    _com_ptr_t fresh(p);
    return *this = std::move(fresh);
  }
  template <class _InterfaceType>
  _com_ptr_t& operator=(_InterfaceType* p) {
    _com_ptr_t fresh(p);
    return *this = std::move(fresh);
  }

  void Attach(Interface* pInterface) noexcept {
    _Release();
    m_pInterface = pInterface;
  }
  void Attach(Interface* pInterface, bool fAddRef) noexcept {
    _Release();
    m_pInterface = pInterface;
    if (fAddRef) _AddRef();
  }
  Interface* Detach() noexcept {
    Interface* p = m_pInterface;
    m_pInterface = nullptr;
    return p;
  }

  operator Interface*() const noexcept { return m_pInterface; }
  operator Interface&() const {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return *m_pInterface;
  }
  Interface& operator*() const {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return *m_pInterface;
  }
  // Releases what it holds and gives the address of the (now null) pointer, for an output parameter.
  Interface** operator&() noexcept {
    _Release();
    return &m_pInterface;
  }
  Interface* operator->() const {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return m_pInterface;
  }
  explicit operator bool() const noexcept { return m_pInterface != nullptr; }
  bool operator!() const noexcept { return m_pInterface == nullptr; }

  // Same object: compared by the objects' IUnknown identities.
  template <class _InterfaceType>
  bool operator==(_InterfaceType* p) const {
    return _IsSameObject(p);
  }
  template <class _OtherIID>
  bool operator==(const _com_ptr_t<_OtherIID>& p) const {
    return _IsSameObject(p.GetInterfacePtr());
  }
  bool operator==(decltype(nullptr)) const noexcept { return m_pInterface == nullptr; }
  template <class _Other>
  bool operator!=(const _Other& p) const {
    return !(*this == p);
  }
  bool operator!=(decltype(nullptr)) const noexcept { return m_pInterface != nullptr; }

  ULONG AddRef() {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    return m_pInterface->AddRef();
  }
  // Gives up the reference (throws E_POINTER when there is none).
  ULONG Release() {
    if (!m_pInterface) _com_issue_error(E_POINTER);
    Interface* p = m_pInterface;
    m_pInterface = nullptr;
    return p->Release();
  }

  Interface* GetInterfacePtr() const noexcept { return m_pInterface; }
  Interface*& GetInterfacePtr() noexcept { return m_pInterface; }

  // A new object through CoCreateInstance; with an outer unknown the object is created for
  // IUnknown (what aggregation allows), run, then asked for this pointer's IID.
  HRESULT CreateInstance(const CLSID& rclsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    _Release();
    if (!pOuter) {
      return ::CoCreateInstance(rclsid, nullptr, dwClsContext, GetIID(), reinterpret_cast<void**>(&m_pInterface));
    }
    IUnknown* unk = nullptr;
    HRESULT hr = ::CoCreateInstance(rclsid, pOuter, dwClsContext, IID_IUnknown, reinterpret_cast<void**>(&unk));
    if (SUCCEEDED(hr)) {
      hr = ::OleRun(unk);
      if (SUCCEEDED(hr)) hr = unk->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface));
      unk->Release();
    }
    return hr;
  }
  // By "{CLSID}" text or by ProgID.
  HRESULT CreateInstance(LPCWSTR clsidString, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    if (!clsidString) return E_INVALIDARG;
    CLSID clsid;
    const HRESULT hr = clsidString[0] == u'{' ? CLSIDFromString(clsidString, &clsid) : CLSIDFromProgID(clsidString, &clsid);
    if (FAILED(hr)) return hr;
    return CreateInstance(clsid, pOuter, dwClsContext);
  }

  template <class _InterfaceType>
  HRESULT QueryInterface(const IID& iid, _InterfaceType*& p) noexcept {
    if (!m_pInterface) return E_POINTER;
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(&p));
  }
  template <class _InterfaceType>
  HRESULT QueryInterface(const IID& iid, _InterfaceType** p) noexcept {
    if (!m_pInterface) return E_POINTER;
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(p));
  }

 private:
  void _AddRef() noexcept {
    if (m_pInterface) m_pInterface->AddRef();
  }
  void _Release() noexcept {
    if (m_pInterface) {
      Interface* p = m_pInterface;
      m_pInterface = nullptr;
      p->Release();
    }
  }
  template <class _InterfaceType>
  void _QueryFrom(_InterfaceType* p) noexcept {
    if (!p) return;
    if (p->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface)) != S_OK) m_pInterface = nullptr;
  }
  template <class _InterfaceType>
  bool _IsSameObject(_InterfaceType* p) const {
    if (static_cast<IUnknown*>(m_pInterface) == static_cast<IUnknown*>(p)) return true;
    if (!m_pInterface || !p) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    m_pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    const bool same = a && a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }

  Interface* m_pInterface;
};

#define _COM_SMARTPTR_TYPEDEF(Interface, IID) typedef _com_ptr_t<_com_IIID<Interface, nullptr>> Interface##Ptr
