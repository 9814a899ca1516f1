// The showcase's listeners: listener objects that record what the dispatcher calls them with
// (plain, XML-wanting, and one that answers as if its process had gone), and the outer client
// object of an inner listener, which is no COM object at all.
#pragma once

#include <mutex>
#include <vector>

#include "kevent.h"
#include "kevent/kouterlistener.h"
#include "options.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

// One event as a listener received it.
struct SReceipt {
  CQWString strKind;  // "item", "text", "number", "object", or the VARIANT type
  CQWString strText;  // the item's text form, the text on one line, the number
  DWORD dwThreadId;   // the thread it arrived on
};

// What one listener received, in order. Written on the dispatcher's worker thread, read on the
// main thread after a flush.
class CReceipts {
 public:
  void Add(SReceipt receipt);
  // What arrived since the last call.
  std::vector<SReceipt> Take();

 private:
  std::mutex m_mutex;
  std::vector<SReceipt> m_receipts;  // guarded by m_mutex
};

// A value as a listener shows it.
SReceipt Describe(const VARIANT& value);

// A new listener object of the kind, recording into receipts, which must outlive it: its IUnknown.
// The vanishing one answers every call with HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
CQComPtr<IUnknown> NewListener(EListener kind, CReceipts& receipts);

// The inner listener's outer client: records each event and releases the reference it came with.
class COuterClient final : public CKOuterEventListener {
 public:
  explicit COuterClient(CReceipts& receipts) : m_receipts(receipts) {}
  void OnEvent(IDispatch* pEvent) override;

 private:
  CReceipts& m_receipts;
};

}  // namespace kevent
