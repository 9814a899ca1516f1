// _CKEventDispatcher: the free-threaded class _KEventDispatcher. Producers register listeners
// under cookies of their own and post events (VARIANTs); one worker thread per dispatcher takes
// the events in the order posted and hands each to every listener registered at that moment, in
// the order of the cookies read as signed numbers (CKEventDispatcherHelper::DispatchEvent).
//
// Threads: any client thread may call any member at any time; one recursive dispatcher lock
// guards the queue and the registry and is never held while a listener is called, so a listener
// may call back into the dispatcher from OnEvent. A listener that blocks in OnEvent holds back
// every later event and makes FlushEvents wait until its time-out.
//
// Life: FinalConstruct starts the worker. The last Release empties queue and registry and stops
// the worker, waiting at most 10 s (FinalRelease), then once more 1 s (destructor). A worker
// still inside a listener call after both keeps the queue and registry alive (SState) and the
// module locked until it has ended; so does a worker whose listener released the last reference
// from inside OnEvent, which is never waited for by its own thread.
//
// Failures: the COM members answer E_QEXCEPTION with the error's XML form as the description of
// the thread's error information (source file qplatform\kevent\_keventdispatcher); a null output
// pointer answers E_POINTER.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "kevent.h"
#include "kevent/keventdispatcher.h"
#include "kevent/keventresource.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomclassfactory.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qvariant.h"
#include "qlib/qutilitylib/qworkerthreadhost.h"

class ATL_NO_VTABLE _CKEventDispatcher
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<_CKEventDispatcher, &CLSID__KEventDispatcher>,
      public ISupportErrorInfo,
      public IDispatchImpl<_IKEventDispatcher, &IID__IKEventDispatcher, &LIBID_KEventLib, 1, 0>,
      public CQWorkerThreadHost {
 public:
  _CKEventDispatcher();
  ~_CKEventDispatcher() override;

  DECLARE_REGISTRY_RESOURCEID(IDR_KEVENTDISPATCHER)

  BEGIN_COM_MAP(_CKEventDispatcher)
  COM_INTERFACE_ENTRY(_IKEventDispatcher)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ISupportErrorInfo: S_OK for _IKEventDispatcher only.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

  // The listener registry.
  STDMETHOD(AddListener)(IUnknown* piEventListener, ULONG dwCookie) override;
  STDMETHOD(RemoveListener)(ULONG dwCookie) override;
  STDMETHOD(RemoveAllListeners)() override;
  STDMETHOD(GetListenerCount)(LONG* pnRetVal) override;
  STDMETHOD(GetListeners)(IKEnum** ppiEnumRetVal) override;
  STDMETHOD(HasListenerListChanged)(VARIANT_BOOL* pbRetVal) override;

  // The event queue.
  STDMETHOD(AddEvent)(VARIANT event) override;
  STDMETHOD(RemoveAllEvents)() override;
  STDMETHOD(GetEventCount)(LONG* pnRetVal) override;
  STDMETHOD(FlushEvents)(VARIANT varTimeout, VARIANT_BOOL* pbRetVal) override;
  STDMETHOD(get_SerializeEvents)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_SerializeEvents)(VARIANT_BOOL bSerialize) override;

 private:
  // The queue and the registry with their flags: everything the worker thread touches, shared
  // between the object and its worker, each holding a reference.
  struct SState {
    CQCOMLock lock;  // the dispatcher lock, recursive
    std::deque<CQVariant> events GUARDED_BY(lock);               // owned copies, oldest first
    std::map<LONG, SKListenerEntry> listeners GUARDED_BY(lock);  // by the cookie read as signed
    bool bChanged GUARDED_BY(lock) = false;                      // changed since the last snapshot
    // Set by the worker within the hold of lock that takes an event out of the queue, cleared
    // when it has delivered it, so that a reader holding lock never sees an empty queue and an
    // idle worker while an event is on its way.
    std::atomic<bool> bBusy{false};
    std::atomic<bool> bSerialize{false};  // read once per event by the worker
  };

  void WorkerProc(LPVOID pArg) override;

  // The worker's operations, on the shared state alone.
  static void DrainQueue(SState& state, CWorker& worker);
  static std::vector<SKListenerEntry> GetListeners(SState& state);
  static void RemoveDroppedCookies(SState& state, std::vector<SKListenerEntry> dropped);
  static LONG GetEventCount(SState& state);
  static CQVariant PopEvent(SState& state);
  static bool IsDrained(SState& state);

  // Set by FinalConstruct before the worker starts; constant afterwards.
  std::shared_ptr<SState> m_pState;
  CQCOMClassFactory m_classFactory;  // emptied by FinalRelease
};
