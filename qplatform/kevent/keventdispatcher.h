// The listener record and the delivery of one event:
//
//   SKListenerEntry          one registered listener: its IKEventListener, whether it wants XML,
//                            its cookie
//   CKEventDispatcherHelper  DispatchEvent: one event to every listener of a snapshot, each in
//                            the form it takes, retrying busy listeners and reporting vanished
//                            ones
//
// The delivery runs on the dispatcher's worker thread without any lock: the snapshot holds its own
// references. Failures are CQExceptions (source file qplatform\kevent\keventdispatcher).
#pragma once

#include <vector>

#include "kevent.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qvariant.h"

// A value: every copy holds its own reference to the listener, which may be null (a null object
// was registered, or one without IKEventListener); such an entry counts but receives nothing.
struct SKListenerEntry {
  SKListenerEntry() = default;
  SKListenerEntry(CQComPtr<IKEventListener> pListener, bool bWantsXML, ULONG dwCookie) noexcept;
  SKListenerEntry(const SKListenerEntry& other);
  SKListenerEntry(SKListenerEntry&& other) noexcept = default;
  SKListenerEntry& operator=(const SKListenerEntry& other) = default;
  SKListenerEntry& operator=(SKListenerEntry&& other) noexcept = default;
  ~SKListenerEntry() = default;

  CQComPtr<IKEventListener> m_pListener;
  bool m_bWantsXML = false;  // the listener also answers _IKEventListenerXML
  ULONG m_dwCookie = 0;
};

class CKEventDispatcherHelper {
 public:
  CKEventDispatcherHelper() = delete;

  // Hands event to every entry of listeners, in order, on the calling thread, and clears it.
  //
  // Each listener gets the event in its form: a text (VT_BSTR) as an item of the items library
  // loaded from it, unless bSerialize is set and the listener wants XML, which gets the text; an
  // item object, with bSerialize set, as its XML text to a listener that wants XML; anything else
  // as posted. A listener that answers RPC_E_SERVERCALL_RETRYLATER is tried again every 10 ms, 21
  // attempts in all. A listener whose process has gone (RPC_S_SERVER_UNAVAILABLE) is moved from
  // listeners to the end of dropped, so that the registry can remove exactly that listener. Any
  // other failure is logged and the delivery goes on with the next listener.
  static void DispatchEvent(std::vector<SKListenerEntry>& listeners, CQVariant event,
                            std::vector<SKListenerEntry>& dropped, bool bSerialize);
};
