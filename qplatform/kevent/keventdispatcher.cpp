#include "kevent/keventdispatcher.h"

#include <utility>

#include "kevent/kitemaccess.h"
#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"

#define QSOURCEFILE _T("qplatform\\kevent\\keventdispatcher")

namespace {

const WCHAR kDispatchEvent[] = _T("CKEventDispatcherHelper::DispatchEvent");

// Not constexpr: the platform's HRESULT_FROM_WIN32 is an inline function, not a constant.
const HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
// Attempts after the first that a busy listener gets, and the pause before each.
constexpr int kRetries = 20;
constexpr DWORD kRetryPause = 10;

// A listener's exception information, whose strings are the caller's to free.
class CExcepInfo : public EXCEPINFO {
 public:
  CExcepInfo() noexcept : EXCEPINFO{} {}
  ~CExcepInfo() {
    // Mostly there is nothing to free: a call that succeeded fills in nothing.
    for (BSTR bstr : {bstrSource, bstrDescription, bstrHelpFile}) {
      if (bstr) SysFreeString(bstr);
    }
  }
  CExcepInfo(const CExcepInfo&) = delete;
  CExcepInfo& operator=(const CExcepInfo&) = delete;
};

// The failure a listener reported through its exception information, as a COM error with that
// information: its scode (DISP_E_EXCEPTION when it gives none) after a deferred fill-in.
[[noreturn]] void RaiseListenerException(CExcepInfo& info) {
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  const HRESULT hr = info.scode != 0 ? info.scode : DISP_E_EXCEPTION;
  CQComPtr<ICreateErrorInfo> pCreate;
  CQComPtr<IErrorInfo> pInfo;
  if (SUCCEEDED(CreateErrorInfo(pCreate.ReleaseAndGetAddressOf())) && pCreate) {
    pCreate->SetGUID(DIID_IKEventListener);
    pCreate->SetSource(info.bstrSource);
    pCreate->SetDescription(info.bstrDescription);
    pCreate->SetHelpFile(info.bstrHelpFile);
    pCreate->SetHelpContext(info.dwHelpContext);
    pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(pInfo.ReleaseAndGetAddressOf()));
  }
  // Thrown here rather than through _com_raise_error, which the platform's headers do not declare
  // as not returning; the error object takes over the reference.
  throw _com_error(hr, pInfo.Detach());
}

// OnEvent (DISPID 1) with one positional argument and no result.
void CallListener(IKEventListener* pListener, VARIANT& arg) {
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  CExcepInfo excepInfo;
  UINT uArgErr = 0;
  const HRESULT hr = pListener->Invoke(DISPID_IKEventListener_OnEvent, IID_NULL, 0, DISPATCH_METHOD,
                                       &params, nullptr, &excepInfo, &uArgErr);
  if (hr == DISP_E_EXCEPTION) RaiseListenerException(excepInfo);
  if (FAILED(hr)) _com_issue_errorex(hr, pListener, DIID_IKEventListener);
}

// The event's item interface; null when the event is no object or its object has none.
CQComPtr<IKItem> ItemOf(const VARIANT& event) {
  CQComPtr<IKItem> pItem;
  if (!CQVariant::IsObject(event)) return pItem;
  const HRESULT hr =
      event.punkVal->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf()));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return pItem;
}

// A new item of the items library loaded from the text, handed to the listener.
void CallWithItemFromText(IKEventListener* pListener, BSTR bstrText) {
  CQComPtr<IKItem> pItem = KNewItem();
  if (!pItem) _com_issue_error(E_POINTER);
  KLoadItem(pItem.Get(), bstrText);
  // The listener adds its own reference if it keeps the item.
  CQVariant arg;
  arg.vt = VT_DISPATCH;
  arg.pdispVal = pItem.Detach();
  CallListener(pListener, arg);
}

// The item's XML text, handed to the listener.
void CallWithXMLOfItem(IKEventListener* pListener, IKItem* pItem) {
  BSTR bstrXML = nullptr;
  const HRESULT hr = pItem->SaveToXML(&bstrXML);
  CQVariant arg;
  arg.vt = VT_BSTR;
  arg.bstrVal = bstrXML;
  if (FAILED(hr)) _com_issue_errorex(hr, pItem, IID_IKObject);
  CallListener(pListener, arg);
}

// One attempt to give the event to one listener, in the form it takes.
void Deliver(IKEventListener* pListener, bool bWantsXML, VARIANT& event, bool bSerialize) {
  const bool bAsXML = bSerialize && bWantsXML;
  if (event.vt == VT_BSTR && !bAsXML) return CallWithItemFromText(pListener, event.bstrVal);
  if (bAsXML) {
    if (const CQComPtr<IKItem> pItem = ItemOf(event)) return CallWithXMLOfItem(pListener, pItem.Get());
  }
  CallListener(pListener, event);
}

// With debugging levels recorded, the text form of the item a failed event carries; nothing when
// it carries none or the item cannot give its text.
void LogItemOfFailedEvent(const VARIANT& event) {
  if (!CQLogging::IsDebuggingLevel()) return;
  QDefaultGuard(kDispatchEvent, QSOURCEFILE, __LINE__, [&] {
    const CQComPtr<IKItem> pItem = ItemOf(event);
    if (!pItem) return;
    VARIANT varFormat;
    VariantInit(&varFormat);
    varFormat.vt = VT_ERROR;
    varFormat.scode = DISP_E_PARAMNOTFOUND;
    BSTR bstrText = nullptr;
    const HRESULT hr = pItem->ToString(varFormat, &bstrText);
    const _bstr_t text(bstrText, false);
    if (FAILED(hr)) return;
    CQLogging::Log(QLOG_DEBUG, _T("Client error occured while sending event\n%s\n"),
                   text.length() ? static_cast<const WCHAR*>(text) : _T(""));
  });
}

// Serves listeners[i], trying a busy listener again. False when the listener had vanished: its
// entry has then moved from listeners to dropped, and the next entry is at i.
bool ServeListener(std::vector<SKListenerEntry>& listeners, size_t i, VARIANT& event,
                   std::vector<SKListenerEntry>& dropped, bool bSerialize) {
  for (int nFailures = 0;;) {
    try {
      QGuard(kDispatchEvent, QSOURCEFILE, __LINE__, [&] {
        // The snapshot's reference holds the listener for the call: the entry only goes after it.
        const SKListenerEntry& entry = listeners[i];
        if (entry.m_pListener) Deliver(entry.m_pListener.Get(), entry.m_bWantsXML, event, bSerialize);
      });
      return true;
    } catch (const CQException& e) {
      const HRESULT hr = e.GetHResult();
      if (hr == kServerUnavailable) {
        CQLogging::Log(QLOG_WARNING,
                       _T("Event dispatcher failed to connect to client. Client no longer available, ")
                       _T("removing client from listener list.\n"));
        dropped.push_back(std::move(listeners[i]));
        listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
        return false;
      }
      if (nFailures == 0) QLogDescription(QLOG_WARNING, e);
      if (hr != RPC_E_SERVERCALL_RETRYLATER) {
        LogItemOfFailedEvent(event);
        return true;
      }
      if (++nFailures > kRetries) {
        CQLogging::Log(QLOG_WARNING, _T("Event listener timeout.\n"));
        return true;
      }
      Sleep(kRetryPause);
    }
  }
}

}  // namespace

SKListenerEntry::SKListenerEntry(CQComPtr<IKEventListener> pListener, bool bWantsXML, ULONG dwCookie) noexcept
    : m_pListener(std::move(pListener)), m_bWantsXML(bWantsXML), m_dwCookie(dwCookie) {}

SKListenerEntry::SKListenerEntry(const SKListenerEntry& other) {
  QLogGuard(_T("SKListenerEntry::SKListenerEntry"), QSOURCEFILE, __LINE__, [&] {
    m_pListener = other.m_pListener;
    m_bWantsXML = other.m_bWantsXML;
    m_dwCookie = other.m_dwCookie;
  });
}

void CKEventDispatcherHelper::DispatchEvent(std::vector<SKListenerEntry>& listeners, CQVariant event,
                                            std::vector<SKListenerEntry>& dropped, bool bSerialize) {
  QGuard(kDispatchEvent, QSOURCEFILE, __LINE__, [&] {
    for (size_t i = 0; i < listeners.size();) {
      if (ServeListener(listeners, i, event, dropped, bSerialize)) ++i;
    }
  });
}
