#include "kevent/_kinnereventlistener.h"

#include "kevent/kitemaccess.h"
#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"

#define QSOURCEFILE _T("qplatform\\kevent\\_kinnereventlistener")

namespace {

const WCHAR kInvoke[] = _T("_CKInnerEventListener::Invoke");

// The object's IDispatch; null when it has none. Any other failure of the query is raised.
template <class I>
CQComPtr<IDispatch> DispatchOf(I* pObject) {
  CQComPtr<IDispatch> pDispatch;
  const HRESULT hr =
      pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf()));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return pDispatch;
}

// A new item loaded from the text, as its IDispatch; null when the item lacks an interface.
CQComPtr<IDispatch> ItemOfXML(BSTR bstrXML) {
  const CQComPtr<IKItem> pItem = KNewItem();
  if (!pItem) return {};
  // The item is given a copy of its own.
  _bstr_t copy(bstrXML, true);
  KLoadItem(pItem.Get(), copy.GetBSTR());
  return DispatchOf(pItem.Get());
}

}  // namespace

void _CKInnerEventListener::FinalRelease() {
  QLogGuard(_T("_CKInnerEventListener::FinalRelease"), QSOURCEFILE, __LINE__, [&] { m_classFactory.Clear(); });
}

STDMETHODIMP _CKInnerEventListener::InterfaceSupportsErrorInfo(REFIID riid) {
  for (const IID* piid : {&IID__IKInnerEventListener, &DIID_IKEventListener, &IID__IKEventListenerXML}) {
    if (InlineIsEqualGUID(riid, *piid)) return S_OK;
  }
  return S_FALSE;
}

STDMETHODIMP _CKInnerEventListener::Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/, WORD /*wFlags*/,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* /*pExcepInfo*/,
                                           UINT* /*puArgErr*/) {
  if (pVarResult) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_ERROR;
    pVarResult->scode = 0;
  }
  // Like the logging guard, but only the failure's text goes to the log: the caller is the
  // dispatcher's worker, which could do nothing with an error.
  try {
    QGuard(kInvoke, QSOURCEFILE, __LINE__, [&] {
      if (!pDispParams || !pDispParams->rgvarg || pDispParams->cArgs != 1) {
        CQLogging::Log(QLOG_WARNING, _T("IKEventListener::OnEvent was called with wrong amount of parameters\n"));
        return;
      }
      const CQComPtr<IDispatch> pEvent = EventObjectOf(pDispParams->rgvarg[0]);
      if (pEvent) {
        OnEvent(pEvent);
      } else {
        CQLogging::Log(QLOG_WARNING, _T("IKEventListener::OnEvent was called with wrong parameter VARIANT type\n"));
      }
    });
  } catch (const CQException& e) {
    QLogDescription(QLOG_WARNING, e);
  }
  return S_OK;
}

CQComPtr<IDispatch> _CKInnerEventListener::EventObjectOf(const VARIANT& arg) {
  CQComPtr<IDispatch> pEvent;
  switch (arg.vt) {
    case VT_DISPATCH:
      pEvent = CQComPtr<IDispatch>(arg.pdispVal);
      break;
    case VT_UNKNOWN:
      if (arg.punkVal) pEvent = DispatchOf(arg.punkVal);
      break;
    case VT_BSTR:
      pEvent = ItemOfXML(arg.bstrVal);
      break;
    default:
      // By-reference forms included: the event must be the value itself.
      break;
  }
  return pEvent;
}

void _CKInnerEventListener::OnEvent(CQComPtr<IDispatch> pEvent) {
  QLogGuard(_T("_CKInnerEventListener::OnEvent"), QSOURCEFILE, __LINE__, [&] {
    CQLockHolder hold(m_lock);
    // The client's own reference, which it releases.
    if (m_pOuterListener) m_pOuterListener->OnEvent(CQComPtr<IDispatch>(pEvent).Detach());
  });
  // The caller's reference, pEvent, goes after the lock.
}

STDMETHODIMP _CKInnerEventListener::SetOuterListener(void* pListener) {
  return QComGuard(_T("_CKInnerEventListener::SetOuterListener"), QSOURCEFILE, __LINE__, IID__IKInnerEventListener,
                   CLSID__KInnerEventListener, [&] {
                     CQLockHolder hold(m_lock);
                     m_pOuterListener = static_cast<CKOuterEventListener*>(pListener);
                   });
}

STDMETHODIMP _CKInnerEventListener::get_SerializeOnEvent(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_bSerializeOnEvent.load() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP _CKInnerEventListener::put_SerializeOnEvent(VARIANT_BOOL bSerialize) {
  m_bSerializeOnEvent.store(bSerialize != VARIANT_FALSE);
  return S_OK;
}
