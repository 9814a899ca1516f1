// _CKEventDispatcher: its life, ISupportErrorInfo and the listener registry.
#include "kevent/_keventdispatcher.h"

#include <optional>
#include <utility>

#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qcomutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"

#define QSOURCEFILE _T("qplatform\\kevent\\_keventdispatcher")

namespace {

// How long the last Release waits for the worker, then the destructor once more.
constexpr DWORD kFinalReleaseStopTimeout = 10000;
constexpr DWORD kDestructorStopTimeout = 1000;

// The listener's interface; null for a null object or one without it. Any failure but
// E_NOINTERFACE is raised.
template <class I>
CQComPtr<I> QueryListener(IUnknown* pListener, REFIID riid) {
  CQComPtr<I> p;
  if (!pListener) return p;
  const HRESULT hr = pListener->QueryInterface(riid, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return p;
}

}  // namespace

_CKEventDispatcher::_CKEventDispatcher() : CQWorkerThreadHost(_T("_CKEventDispatcher::_CKEventDispatcher")) {}

_CKEventDispatcher::~_CKEventDispatcher() {
  QLogGuard(_T("_CKEventDispatcher::~_CKEventDispatcher"), QSOURCEFILE, __LINE__,
            [&] { SetStopTimeout(kDestructorStopTimeout); });
}

HRESULT _CKEventDispatcher::FinalConstruct() {
  return QComGuard(_T("_CKEventDispatcher::FinalConstruct"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     m_pState = std::make_shared<SState>();
                     StartWorkerThread();
                   });
}

void _CKEventDispatcher::FinalRelease() {
  QLogGuard(_T("_CKEventDispatcher::FinalRelease"), QSOURCEFILE, __LINE__, [&] {
    // Null when FinalConstruct failed before making it.
    if (m_pState) {
      CQLockHolder hold(m_pState->lock);
      m_pState->events.clear();
      m_pState->listeners.clear();
    }
    StopWorkerThread(kFinalReleaseStopTimeout);
    m_classFactory.Clear();
  });
}

STDMETHODIMP _CKEventDispatcher::InterfaceSupportsErrorInfo(REFIID riid) {
  return InlineIsEqualGUID(riid, IID__IKEventDispatcher) ? S_OK : S_FALSE;
}

STDMETHODIMP _CKEventDispatcher::AddListener(IUnknown* piEventListener, ULONG dwCookie) {
  return QComGuard(_T("_CKEventDispatcher::AddListener"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     SState& state = *m_pState;
                     CQLockHolder hold(state.lock);
                     const bool bWantsXML =
                         static_cast<bool>(QueryListener<_IKEventListenerXML>(piEventListener, IID__IKEventListenerXML));
                     SKListenerEntry entry(QueryListener<IKEventListener>(piEventListener, DIID_IKEventListener),
                                           bWantsXML, dwCookie);
                     // A cookie in use keeps its listener; the new entry goes with this scope.
                     state.listeners.try_emplace(static_cast<LONG>(dwCookie), std::move(entry));
                     state.bChanged = true;
                   });
}

STDMETHODIMP _CKEventDispatcher::RemoveListener(ULONG dwCookie) {
  return QComGuard(_T("_CKEventDispatcher::RemoveListener"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     SState& state = *m_pState;
                     CQLockHolder hold(state.lock);
                     if (!state.listeners.empty() && state.listeners.erase(static_cast<LONG>(dwCookie)) != 0) {
                       state.bChanged = true;
                     }
                     // Nobody is left to receive what is queued.
                     if (state.listeners.empty()) state.events.clear();
                   });
}

STDMETHODIMP _CKEventDispatcher::RemoveAllListeners() {
  return QComGuard(_T("_CKEventDispatcher::RemoveAllListeners"), QSOURCEFILE, __LINE__,
                   IID__IKEventDispatcher, CLSID__KEventDispatcher, [&] {
                     SState& state = *m_pState;
                     CQLockHolder hold(state.lock);
                     if (!state.listeners.empty()) {
                       state.listeners.clear();
                       state.bChanged = true;
                     }
                   });
}

STDMETHODIMP _CKEventDispatcher::GetListenerCount(LONG* pnRetVal) {
  if (!pnRetVal) return E_POINTER;
  CQLockHolder hold(m_pState->lock);
  *pnRetVal = static_cast<LONG>(m_pState->listeners.size());
  return S_OK;
}

STDMETHODIMP _CKEventDispatcher::HasListenerListChanged(VARIANT_BOOL* pbRetVal) {
  if (!pbRetVal) return E_POINTER;
  CQLockHolder hold(m_pState->lock);
  *pbRetVal = m_pState->bChanged ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP _CKEventDispatcher::GetListeners(IKEnum** ppiEnumRetVal) {
  if (!ppiEnumRetVal) return E_POINTER;
  *ppiEnumRetVal = nullptr;
  return QComGuard(_T("_CKEventDispatcher::GetListeners"), QSOURCEFILE, __LINE__, IID__IKEventDispatcher,
                   CLSID__KEventDispatcher, [&] {
                     const std::vector<SKListenerEntry> snapshot = GetListeners(*m_pState);
                     const CQComPtr<IUnknown> pObject = CQCOMUtils::CreateObject(CLSID_KEnum, _T("KItemsLib::KEnum"));
                     CQComPtr<IKEnum> pEnum;
                     const HRESULT hr =
                         pObject->QueryInterface(IID_IKEnum, reinterpret_cast<void**>(pEnum.ReleaseAndGetAddressOf()));
                     if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
                     // Without the interface there is no enumeration to answer, even an empty one:
                     // the failure an append would meet, raised at once.
                     if (!pEnum) _com_issue_error(E_POINTER);
                     for (const SKListenerEntry& entry : snapshot) {
                       CQVariant item;
                       item.vt = VT_UNKNOWN;
                       item.punkVal = entry.m_pListener.Get();
                       if (item.punkVal) item.punkVal->AddRef();
                       CQVariant omitted;
                       omitted.vt = VT_ERROR;
                       omitted.scode = DISP_E_PARAMNOTFOUND;
                       const HRESULT hrAdd = pEnum->Add(item, omitted);
                       if (FAILED(hrAdd)) _com_issue_errorex(hrAdd, pEnum.Get(), IID_IKEnum);
                     }
                     *ppiEnumRetVal = pEnum.Detach();
                   });
}

std::vector<SKListenerEntry> _CKEventDispatcher::GetListeners(SState& state) {
  return QGuard(_T("_CKEventDispatcher::GetListeners"), QSOURCEFILE, __LINE__, [&] {
    CQLockHolder hold(state.lock);
    std::vector<SKListenerEntry> snapshot;
    snapshot.reserve(state.listeners.size());
    for (const auto& [nCookie, entry] : state.listeners) snapshot.push_back(entry);
    state.bChanged = false;
    return snapshot;
  });
}

void _CKEventDispatcher::RemoveDroppedCookies(SState& state, std::vector<SKListenerEntry> dropped) {
  QGuard(_T("_CKEventDispatcher::RemoveDroppedCookies"), QSOURCEFILE, __LINE__, [&] {
    // Declared before the lock, so the discarded events go after it is given back: on this
    // thread an event may hold the dispatcher's last reference, whose final release empties the
    // same queue again. Empty on the path of every event, where it costs no allocation.
    std::optional<std::deque<CQVariant>> discarded;
    CQLockHolder hold(state.lock);
    if (!state.listeners.empty()) {
      for (const SKListenerEntry& gone : dropped) {
        // Only the listener that vanished: a client may have registered another under its cookie
        // while the event was being delivered.
        const auto found = state.listeners.find(static_cast<LONG>(gone.m_dwCookie));
        if (found != state.listeners.end() && found->second.m_pListener.Get() == gone.m_pListener.Get()) {
          state.listeners.erase(found);
          state.bChanged = true;
        }
      }
    }
    if (state.listeners.empty() && !state.events.empty()) {
      discarded.emplace(std::move(state.events));
      state.events.clear();
    }
  });
}
