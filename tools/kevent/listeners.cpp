#include "listeners.h"

#include <utility>

#include "console.h"
#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qcompat/kernel/kernel.h"

namespace kevent {

namespace {

// The showcase listeners' IDispatch: every call is OnEvent; its one argument is recorded and the
// call answered with the listener's answer. No type information: the dispatcher never asks.
class CListenerDispatch : public IDispatch {
 public:
  void Init(CReceipts* pReceipts, HRESULT hrAnswer) {
    m_pReceipts = pReceipts;
    m_hrAnswer = hrAnswer;
  }

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*, EXCEPINFO*, UINT*) override {
    if (!pDispParams || pDispParams->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    m_pReceipts->Add(Describe(pDispParams->rgvarg[0]));
    return m_hrAnswer;
  }

 private:
  CReceipts* m_pReceipts = nullptr;
  HRESULT m_hrAnswer = S_OK;
};

class ATL_NO_VTABLE CPlainListener : public CComObjectRootEx<CComMultiThreadModel>, public CListenerDispatch {
 public:
  BEGIN_COM_MAP(CPlainListener)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY_IID(DIID_IKEventListener, IDispatch)
  END_COM_MAP()
};

// The marker tells the dispatcher that this listener takes items as XML text.
class ATL_NO_VTABLE CXMLListener : public CComObjectRootEx<CComMultiThreadModel>,
                                   public CListenerDispatch,
                                   public _IKEventListenerXML {
 public:
  BEGIN_COM_MAP(CXMLListener)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY_IID(DIID_IKEventListener, IDispatch)
  COM_INTERFACE_ENTRY(_IKEventListenerXML)
  END_COM_MAP()
};

template <class T>
CQComPtr<IUnknown> New(CReceipts& receipts, HRESULT hrAnswer) {
  CComObject<T>* pObject = nullptr;
  if (FAILED(CComObject<T>::CreateInstance(&pObject))) return {};
  pObject->Init(&receipts, hrAnswer);
  return CQComPtr<IUnknown>(pObject->GetUnknown());
}

// XML text on one line: the line breaks and indentation between elements go.
CQWString OneLine(const CQWString& text) {
  CQWString line;
  for (const WCHAR ch : text) {
    if (ch != _T('\r') && ch != _T('\n') && ch != _T('\t')) line.push_back(ch);
  }
  return line;
}

SReceipt DescribeObject(IUnknown* pObject) {
  const DWORD dwThreadId = GetCurrentThreadId();
  CQComPtr<IKItem> pItem;
  if (pObject &&
      SUCCEEDED(pObject->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf())))) {
    CComVariant omitted;
    omitted.vt = VT_ERROR;
    omitted.scode = DISP_E_PARAMNOTFOUND;
    CComBSTR text;
    if (SUCCEEDED(pItem->ToString(omitted, &text))) {
      return {_T("item"), CQWString(text.m_str, text.Length()), dwThreadId};
    }
    return {_T("item"), _T("(no text form)"), dwThreadId};
  }
  return {_T("object"), CQWString(), dwThreadId};
}

}  // namespace

void CReceipts::Add(SReceipt receipt) {
  const std::lock_guard<std::mutex> hold(m_mutex);
  m_receipts.push_back(std::move(receipt));
}

std::vector<SReceipt> CReceipts::Take() {
  const std::lock_guard<std::mutex> hold(m_mutex);
  return std::exchange(m_receipts, {});
}

SReceipt Describe(const VARIANT& value) {
  switch (value.vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return DescribeObject(value.punkVal);
    case VT_BSTR:
      return {_T("text"), OneLine(CQWString(value.bstrVal, SysStringLen(value.bstrVal))), GetCurrentThreadId()};
    case VT_I4:
      return {_T("number"), Format(_T("%d"), static_cast<int>(value.lVal)), GetCurrentThreadId()};
    default:
      return {Format(_T("VARIANT type %d"), static_cast<int>(value.vt)), CQWString(), GetCurrentThreadId()};
  }
}

CQComPtr<IUnknown> NewListener(EListener kind, CReceipts& receipts) {
  switch (kind) {
    case EListener::XML:
      return New<CXMLListener>(receipts, S_OK);
    case EListener::Vanishing:
      return New<CPlainListener>(receipts, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
    default:
      return New<CPlainListener>(receipts, S_OK);
  }
}

void COuterClient::OnEvent(IDispatch* pEvent) {
  // The reference the event came with is ours.
  const CQComPtr<IDispatch> event = CQComPtr<IDispatch>::Attach(pEvent);
  m_receipts.Add(DescribeObject(event.Get()));
}

}  // namespace kevent
