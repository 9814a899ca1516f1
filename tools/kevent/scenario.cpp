#include "scenario.h"

#include <memory>
#include <set>
#include <vector>

#include "console.h"
#include "kitems.h"
#include "listeners.h"
#include "qcompat/atl/atl.h"
#include "qcompat/kernel/kernel.h"

namespace kevent {

namespace {

// How long a round's FlushEvents may wait, in seconds.
constexpr LONG kFlushTimeout = 10;

template <class I>
CQComPtr<I> CreateByProgID(LPCOLESTR pszProgID) {
  CLSID clsid = GUID_NULL;
  Check(CLSIDFromProgID(pszProgID, &clsid), Format(_T("CLSIDFromProgID(%s)"), pszProgID));
  CQComPtr<I> p;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I),
                         reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())),
        Format(_T("CoCreateInstance(%s)"), pszProgID));
  return p;
}

CQComPtr<IKItem> NewItem(LPCWSTR pszType, LPCWSTR pszName, const VARIANT& value) {
  CQComPtr<IKItem> pItem = CreateByProgID<IKItem>(_T("KItemsLib.KItem"));
  Check(pItem->put_TypeName(CComBSTR(pszType)), _T("IKItem::put_TypeName"));
  Check(pItem->put_Value(CComBSTR(pszName), value), _T("IKItem::put_Value"));
  return pItem;
}

// The event to post: a text is an item's XML text, as producers of text events send it.
CComVariant MakeEvent(const SEvent& event, int nPosition) {
  switch (event.kind) {
    case EEventKind::Text: {
      const CQComPtr<IKItem> pItem = NewItem(_T("Message"), _T("Text"), CComVariant(event.strValue.c_str()));
      CComBSTR xml;
      Check(pItem->SaveToXML(&xml), _T("IKItem::SaveToXML"));
      CComVariant text;
      text.vt = VT_BSTR;
      text.bstrVal = xml.Detach();
      return text;
    }
    case EEventKind::Item: {
      CComVariant item;
      item.vt = VT_DISPATCH;
      item.pdispVal = NewItem(event.strValue.c_str(), _T("Id"), CComVariant(LONG{nPosition})).Detach();
      return item;
    }
    case EEventKind::Number:
      break;
  }
  return CComVariant(event.nNumber);
}

// One registered listener: its object, and for the inner listener the outer client behind it.
struct SListener {
  EListener kind;
  ULONG dwCookie;
  CReceipts receipts;  // before the objects, which record into it
  std::unique_ptr<COuterClient> pOuter;
  CQComPtr<_IKInnerEventListener> pInner;
  CQComPtr<IUnknown> pObject;
};

// What each kind of listener is, as the table of listeners shows it (continued lines line up
// with the first).
LPCWSTR Role(EListener kind) {
  switch (kind) {
    case EListener::Plain: return _T("a listener object with IKEventListener");
    case EListener::XML:
      return _T("one that also answers _IKEventListenerXML, so it takes items as XML\n")
             _T("                       text while SerializeEvents is on");
    case EListener::Inner:
      return _T("a KEvent._KInnerEventListener, which passes objects and items on to\n")
             _T("                       an outer client object that is no COM object (a number it logs\n")
             _T("                       as a warning and drops)");
    case EListener::Vanishing:
      return _T("one that answers as if its process had gone (RPC_S_SERVER_UNAVAILABLE)");
  }
  return _T("");
}

std::unique_ptr<SListener> Register(_IKEventDispatcher* pDispatcher, EListener kind, ULONG dwCookie) {
  auto pListener = std::make_unique<SListener>();
  pListener->kind = kind;
  pListener->dwCookie = dwCookie;
  if (kind == EListener::Inner) {
    pListener->pOuter = std::make_unique<COuterClient>(pListener->receipts);
    pListener->pInner = CreateByProgID<_IKInnerEventListener>(_T("KEvent._KInnerEventListener"));
    Check(pListener->pInner->SetOuterListener(static_cast<CKOuterEventListener*>(pListener->pOuter.get())),
          _T("_IKInnerEventListener::SetOuterListener"));
    pListener->pObject = CQComPtr<IUnknown>(pListener->pInner.Get());
  } else {
    pListener->pObject = NewListener(kind, pListener->receipts);
    if (!pListener->pObject) throw SFailure{_T("making a listener object failed")};
  }
  Check(pDispatcher->AddListener(pListener->pObject.Get(), dwCookie), _T("AddListener"));
  Print(Format(_T("  cookie %d  %-10s %s\n"), static_cast<int>(dwCookie), ListenerName(kind), Role(kind)));
  return pListener;
}

LONG ListenerCount(_IKEventDispatcher* pDispatcher) {
  LONG nCount = 0;
  Check(pDispatcher->GetListenerCount(&nCount), _T("GetListenerCount"));
  return nCount;
}

// What each listener received in the round, and on which threads.
void PrintReceipts(const std::vector<std::unique_ptr<SListener>>& listeners) {
  Print(_T("  What each listener received, in order:\n"));
  std::set<DWORD> threads;
  for (const auto& pListener : listeners) {
    const std::vector<SReceipt> receipts = pListener->receipts.Take();
    CQWString strName = ListenerName(pListener->kind);
    if (pListener->kind == EListener::Inner) strName += _T(" (its outer client)");
    if (receipts.empty()) {
      Print(Format(_T("    %-26s nothing\n"), strName.c_str()));
      continue;
    }
    for (size_t i = 0; i < receipts.size(); ++i) {
      const SReceipt& r = receipts[i];
      Print(Format(_T("    %-26s %-7s %s\n"), i == 0 ? strName.c_str() : _T(""), r.strKind.c_str(), r.strText.c_str()));
      threads.insert(r.dwThreadId);
    }
    if (pListener->kind == EListener::Vanishing) {
      Print(Format(_T("    %-26s (it answered 0x%08X, so the dispatcher dropped it)\n"), _T(""),
                   static_cast<unsigned>(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE))));
    }
  }
  for (const DWORD dwThread : threads) {
    Print(Format(_T("  Delivered on thread %u, the dispatcher's worker (this is thread %u).\n"),
                 static_cast<unsigned>(dwThread), static_cast<unsigned>(GetCurrentThreadId())));
  }
}

void RunRound(_IKEventDispatcher* pDispatcher, const SOptions& options, bool bSerialize, int nRound,
              const std::vector<std::unique_ptr<SListener>>& listeners) {
  Print(Format(_T("\nRound %d: SerializeEvents %s\n"), nRound, bSerialize ? _T("on") : _T("off")));
  Check(pDispatcher->put_SerializeEvents(bSerialize ? VARIANT_TRUE : VARIANT_FALSE), _T("put_SerializeEvents"));
  const LONG nBefore = ListenerCount(pDispatcher);
  int nPosition = 0;
  for (const SEvent& event : options.events) {
    const CComVariant value = MakeEvent(event, ++nPosition);
    const SReceipt shown = Describe(value);
    Print(Format(_T("  AddEvent  %-7s %s\n"), shown.strKind.c_str(), shown.strText.c_str()));
    Check(pDispatcher->AddEvent(value), _T("AddEvent"));
  }
  VARIANT_BOOL bFlushed = VARIANT_FALSE;
  Check(pDispatcher->FlushEvents(CComVariant(kFlushTimeout), &bFlushed), _T("FlushEvents"));
  Print(Format(_T("  FlushEvents(%d): %s\n"), static_cast<int>(kFlushTimeout),
               bFlushed ? _T("true, every event delivered") : _T("false, events were still pending")));
  PrintReceipts(listeners);
  const LONG nAfter = ListenerCount(pDispatcher);
  Print(Format(_T("  GetListenerCount: %d"), static_cast<int>(nAfter)));
  Print(nAfter < nBefore ? Format(_T(" (was %d: the dispatcher dropped the listener that vanished)\n"),
                                  static_cast<int>(nBefore))
                         : CQWString(_T("\n")));
}

}  // namespace

void RunScenario(const SOptions& options) {
  // The listeners' records and outer clients outlive the dispatcher, whose worker writes to them
  // until the dispatcher is gone.
  std::vector<std::unique_ptr<SListener>> listeners;
  Print(_T("\nA dispatcher: CoCreateInstance of KEvent._KEventDispatcher.\n"));
  const CQComPtr<_IKEventDispatcher> pDispatcher = CreateByProgID<_IKEventDispatcher>(_T("KEvent._KEventDispatcher"));
  // On every way out, before the dispatcher goes: the outer clients detached, as their contract
  // asks (SetOuterListener waits for a call under way).
  struct SDetach {
    const std::vector<std::unique_ptr<SListener>>& listeners;
    ~SDetach() {
      for (const auto& pListener : listeners) {
        if (pListener->pInner) pListener->pInner->SetOuterListener(nullptr);
      }
    }
  } detach{listeners};

  Print(_T("Listeners, called in the order of their cookies:\n"));
  ULONG dwCookie = 0;
  for (const EListener kind : options.listeners) listeners.push_back(Register(pDispatcher.Get(), kind, ++dwCookie));
  Print(Format(_T("  GetListenerCount: %d\n"), static_cast<int>(ListenerCount(pDispatcher.Get()))));

  int nRound = 0;
  for (const bool bSerialize : options.rounds) RunRound(pDispatcher.Get(), options, bSerialize, ++nRound, listeners);
}

}  // namespace kevent
