// IUnknown and IClassFactory in the platform's slot order. Interfaces are abstract structs of pure
// virtual functions without a virtual destructor, so the first word of an interface pointer is its
// table and a client that knows only slot numbers can call them.
#pragma once

#include "qcompat/base/errorcodes.h"
#include "qcompat/com/methodmacros.h"
#include "qcompat/com/uuidof.h"

QCOMPAT_API const IID IID_IUnknown;
QCOMPAT_API const IID IID_IClassFactory;

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

  // The platform's typed form: the IID comes from the pointer's type.
  template <class Q>
  HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
};
typedef IUnknown* LPUNKNOWN;
QCOMPAT_UUIDOF(IUnknown, IID_IUnknown);

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};
typedef IClassFactory* LPCLASSFACTORY;
QCOMPAT_UUIDOF(IClassFactory, IID_IClassFactory);
