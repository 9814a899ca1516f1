// IRunnableObject, the interface OleRun drives to put an object into its running state.
#pragma once

#include "qcompat/com/unknown.h"

QCOMPAT_API const IID IID_IRunnableObject;

struct IBindCtx;
typedef IBindCtx* LPBINDCTX;

struct IRunnableObject : public IUnknown {
  STDMETHOD(GetRunningClass)(LPCLSID lpClsid) PURE;
  STDMETHOD(Run)(LPBINDCTX pbc) PURE;
  STDMETHOD_(BOOL, IsRunning)() PURE;
  STDMETHOD(LockRunning)(BOOL fLock, BOOL fLastUnlockCloses) PURE;
  STDMETHOD(SetContainedObject)(BOOL fContained) PURE;
};
typedef IRunnableObject* LPRUNNABLEOBJECT;
QCOMPAT_UUIDOF(IRunnableObject, IID_IRunnableObject);
