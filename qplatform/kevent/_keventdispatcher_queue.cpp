// _CKEventDispatcher: the event queue, the flush and the worker that drains the queue.
#include "kevent/_keventdispatcher.h"

#include <utility>

#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qtime.h"

#define QSOURCEFILE _T("qplatform\\kevent\\_keventdispatcher")

namespace {

const WCHAR kGetEventCount[] = _T("_CKEventDispatcher::GetEventCount");
const WCHAR kWorkerProc[] = _T("_CKEventDispatcher::WorkerProc");

// Past this many queued events every AddEvent sleeps, with the lock held, so that producers
// running ahead of the worker are slowed down instead of the queue growing without end.
constexpr LONG kEventsBeforeSlowdown = 10;
constexpr DWORD kSlowdown = 1;
// FlushEvents: the time-out in seconds unless an integer gives one, and its polling interval.
constexpr int kDefaultFlushTimeout = 5;
constexpr DWORD kFlushPoll = 50;

// The worker thread's apartment, the multithreaded one, for the holder's scope.
class CMultithreadedApartment {
 public:
  CMultithreadedApartment() noexcept : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~CMultithreadedApartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  CMultithreadedApartment(const CMultithreadedApartment&) = delete;
  CMultithreadedApartment& operator=(const CMultithreadedApartment&) = delete;

 private:
  const HRESULT m_hr;
};

}  // namespace

STDMETHODIMP _CKEventDispatcher::AddEvent(VARIANT event) {
  return QComGuard(_T("_CKEventDispatcher::AddEvent"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     SState& state = *m_pState;
                     CQLockHolder hold(state.lock);
                     // The lock stays held: the worker cannot take an event meanwhile either.
                     if (GetEventCount(state) > kEventsBeforeSlowdown) Sleep(kSlowdown);
                     if (state.listeners.empty()) return;
                     // The value itself: a by-reference event points at storage of the caller's,
                     // which is gone once the call has returned.
                     CQVariant copy;
                     const HRESULT hr = VariantCopyInd(&copy, &event);
                     if (FAILED(hr)) _com_issue_error(hr);
                     state.events.push_back(std::move(copy));
                     SignalWorker();
                   });
}

STDMETHODIMP _CKEventDispatcher::RemoveAllEvents() {
  CQLockHolder hold(m_pState->lock);
  m_pState->events.clear();
  return S_OK;
}

STDMETHODIMP _CKEventDispatcher::GetEventCount(LONG* pnRetVal) {
  if (!pnRetVal) return E_POINTER;
  return QComGuard(kGetEventCount, QSOURCEFILE, __LINE__, IID__IKEventDispatcher, CLSID__KEventDispatcher,
                   [&] { *pnRetVal = GetEventCount(*m_pState); });
}

STDMETHODIMP _CKEventDispatcher::FlushEvents(VARIANT varTimeout, VARIANT_BOOL* pbRetVal) {
  if (!pbRetVal) return E_POINTER;
  return QComGuard(_T("_CKEventDispatcher::FlushEvents"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     *pbRetVal = VARIANT_TRUE;
                     // Only an integer sets the time-out: an omitted argument, a string or a real
                     // number keeps the default.
                     const int nTimeout = CQVariant::IsInteger(varTimeout)
                                              ? static_cast<int>(CQVariant::ToInt(varTimeout))
                                              : kDefaultFlushTimeout;
                     const double dStart = CQTime::GetUTCTimeAsOleDate();
                     for (;;) {
                       // Before the clock, so that a queue that drains as the time runs out counts.
                       if (IsDrained(*m_pState)) return;
                       if (CQTime::GetUTCTimeAsOleDate() - dStart > nTimeout * CQTime::OneSecond) {
                         *pbRetVal = VARIANT_FALSE;
                         CQLogging::Log(QLOG_WARNING, _T("FlushEvents timed out.\n"));
                         return;
                       }
                       Sleep(kFlushPoll);
                     }
                   });
}

STDMETHODIMP _CKEventDispatcher::get_SerializeEvents(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_pState->bSerialize.load() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP _CKEventDispatcher::put_SerializeEvents(VARIANT_BOOL bSerialize) {
  m_pState->bSerialize.store(bSerialize != VARIANT_FALSE);
  return S_OK;
}

LONG _CKEventDispatcher::GetEventCount(SState& state) {
  return QGuard(kGetEventCount, QSOURCEFILE, __LINE__, [&] {
    CQLockHolder hold(state.lock);
    return static_cast<LONG>(state.events.size());
  });
}

CQVariant _CKEventDispatcher::PopEvent(SState& state) {
  return QGuard(_T("_CKEventDispatcher::PopEvent"), QSOURCEFILE, __LINE__, [&] {
    CQVariant event;
    CQLockHolder hold(state.lock);
    if (state.events.empty()) {
      event.vt = VT_NULL;
      return event;
    }
    event = std::move(state.events.front());
    state.events.pop_front();
    state.bBusy.store(true);
    return event;
  });
}

bool _CKEventDispatcher::IsDrained(SState& state) {
  // One hold for both, since the worker sets the flag within the hold that takes the event.
  CQLockHolder hold(state.lock);
  return GetEventCount(state) == 0 && !state.bBusy.load();
}

void _CKEventDispatcher::WorkerProc(LPVOID /*pArg*/) {
  QGuard(kWorkerProc, QSOURCEFILE, __LINE__, [&] {
    // The worker may outlive this object: past both stop time-outs inside a listener that does
    // not return, or when a listener releases the last reference from inside OnEvent. So it
    // takes its own references first and from then on never touches the object.
    const std::shared_ptr<SState> pState = m_pState;
    const std::shared_ptr<CWorker> pWorker = DetachFromHost();
    const CMultithreadedApartment apartment;
    while (pWorker->ContinueWorking()) DrainQueue(*pState, *pWorker);
  });
}

void _CKEventDispatcher::DrainQueue(SState& state, CWorker& worker) {
  // Several signals may have come before the worker woke: one wake drains everything queued.
  while (!worker.IsStopRequested()) {
    {
      CQVariant event = PopEvent(state);
      // An empty queue, or a posted VT_NULL, which ends the drain as well.
      if (event.vt == VT_NULL) {
        state.bBusy.store(false);
        return;
      }
      try {
        QGuard(kWorkerProc, QSOURCEFILE, __LINE__, [&] {
          std::vector<SKListenerEntry> snapshot = GetListeners(state);
          std::vector<SKListenerEntry> dropped;
          CQVariant copy;
          const HRESULT hr = VariantCopy(&copy, &event);
          if (FAILED(hr)) _com_issue_error(hr);
          CKEventDispatcherHelper::DispatchEvent(snapshot, std::move(copy), dropped, state.bSerialize.load());
          RemoveDroppedCookies(state, std::move(dropped));
        });
      } catch (const CQException& e) {
        // The event is lost; the worker goes on with the next one.
        QLogDescription(QLOG_WARNING, e);
      }
    }
    // Only once nothing of the event is left: a flush that sees the flag clear may return.
    state.bBusy.store(false);
  }
}
