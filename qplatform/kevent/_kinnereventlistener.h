// _CKInnerEventListener: the class _KInnerEventListener (threading model Both). A client that is
// not a COM object registers one with a dispatcher like any listener and hands it one of its own
// objects with SetOuterListener (kouterlistener.h); every event the dispatcher delivers is passed
// on to that object as an IDispatch. Since the class answers _IKEventListenerXML, a dispatcher
// with SerializeEvents on sends it items as XML text, which it loads into a new item of the items
// library before passing it on.
//
// Invoke takes every call as OnEvent, whatever its member number, interface or flags, and always
// answers S_OK: a call it cannot use (a wrong number of arguments, an argument that is no object
// and no item's XML) is logged at WARNING level and dropped, as is anything that fails on the way
// (the text of the failure is logged) and anything the client object throws.
//
// Threads: any thread may call any member. A process-local mutex guards the outer listener; it is
// held while the client object runs, so a concurrent SetOuterListener waits for it and no event
// reaches a client after SetOuterListener has replaced it. The mutex is recursive: the client
// object may call SetOuterListener from inside OnEvent.
//
// Failures: SetOuterListener answers E_QEXCEPTION with the error's XML form as the description of
// the thread's error information (source file qplatform\kevent\_kinnereventlistener).
#pragma once

#include <atomic>

#include "kevent.h"
#include "kevent/keventresource.h"
#include "kevent/kouterlistener.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomclassfactory.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qlock.h"

class ATL_NO_VTABLE _CKInnerEventListener
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<_CKInnerEventListener, &CLSID__KInnerEventListener>,
      public ISupportErrorInfo,
      public IDispatchImpl<IKEventListener, &DIID_IKEventListener, &LIBID_KEventLib, 1, 0>,
      public _IKInnerEventListener,
      public _IKEventListenerXML {
 public:
  _CKInnerEventListener() = default;
  virtual ~_CKInnerEventListener() = default;

  DECLARE_REGISTRY_RESOURCEID(IDR_KINNEREVENTLISTENER)

  BEGIN_COM_MAP(_CKInnerEventListener)
  COM_INTERFACE_ENTRY(IKEventListener)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(_IKInnerEventListener)
  COM_INTERFACE_ENTRY(_IKEventListenerXML)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  void FinalRelease();

  // ISupportErrorInfo: S_OK for _IKInnerEventListener, IKEventListener and _IKEventListenerXML.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

  // IKEventListener: every call is OnEvent with one VARIANT. pVarResult, when given, is VT_ERROR
  // with code 0; pExcepInfo and puArgErr are left alone. A null pDispParams counts as no
  // arguments.
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // _IKInnerEventListener. pListener is a CKOuterEventListener*, or null to detach the client.
  STDMETHOD(SetOuterListener)(void* pListener) override;
  // Stored and reported only: nothing acts on it. A null pVal answers E_POINTER.
  STDMETHOD(get_SerializeOnEvent)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_SerializeOnEvent)(VARIANT_BOOL bSerialize) override;

 private:
  // The event object of Invoke's argument: the object itself (an IDispatch, or the IDispatch of
  // an IUnknown), or a new item loaded from XML text; null for anything else.
  CQComPtr<IDispatch> EventObjectOf(const VARIANT& arg);
  // Hands the event to the client object, if there is one, under the lock.
  void OnEvent(CQComPtr<IDispatch> pEvent);

  // Held for the object's life, emptied by FinalRelease.
  CQCOMClassFactory m_classFactory;
  CKOuterEventListener* m_pOuterListener GUARDED_BY(m_lock) = nullptr;  // not owned
  // Read and written without the lock.
  std::atomic<bool> m_bSerializeOnEvent{true};
  // Unnamed: a mutex of this process, created by its first Lock and waited for without time-out.
  CQMutexLock m_lock;
};
