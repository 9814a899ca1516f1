// CKOuterEventListener: the client side of an inner event listener (KEvent._KInnerEventListener),
// for a client that wants events but is not itself a COM object.
//
//   class CMyClient : public CKOuterEventListener {
//    public:
//     void OnEvent(IDispatch* pEvent) override {
//       CComPtr<IDispatch> event;
//       event.Attach(pEvent);  // the reference is ours
//       ...
//     }
//   };
//   CMyClient client;
//   inner->SetOuterListener(static_cast<CKOuterEventListener*>(&client));
//   dispatcher->AddListener(inner, dwCookie);
//   ...
//   inner->SetOuterListener(nullptr);  // before client goes away
//
// The inner listener knows this class only by its table of virtual operations, and calls only
// its second slot. The binary form of that call is the same with every compiler: the event
// arrives as a bare IDispatch pointer carrying one reference, which the callee owns and must
// release. (A smart pointer passed by value has that form only under MSVC's 32-bit ABI, where the
// callee destroys its arguments; GCC and clang pass it by hidden reference and the caller
// releases it.)
//
// Threads: OnEvent runs on the thread the event arrives on, usually the dispatcher's worker, one
// call at a time per inner listener and under its lock: a concurrent SetOuterListener waits until
// OnEvent has returned, and once it has returned no later event reaches the old client. OnEvent
// may call SetOuterListener itself. An exception thrown by OnEvent is logged by the inner listener
// and goes no further; the next event reaches OnEvent again.
//
// Life: the inner listener neither counts, copies nor deletes the client. The client stays alive
// until it has been detached (SetOuterListener(nullptr)) or until the inner listener and every
// dispatcher holding it are released.
#pragma once

#include "qcompat/com/com.h"

class CKOuterEventListener {
 public:
  // Slot 0: never called by the inner listener. A plain operation rather than a virtual
  // destructor, which takes one slot under MSVC and two under GCC and clang, so that OnEvent is
  // the second slot with every compiler.
  virtual void Reserved() {}

  // Slot 1: one event, as an object (an item of the items library, or whatever object was
  // posted). The reference pEvent carries is the callee's: it releases it, now or later.
  virtual void OnEvent(IDispatch* pEvent) = 0;

 protected:
  CKOuterEventListener() = default;
  CKOuterEventListener(const CKOuterEventListener&) = default;
  CKOuterEventListener& operator=(const CKOuterEventListener&) = default;
  // Not virtual, so that it takes no slot; a client is never deleted through this class.
  ~CKOuterEventListener() = default;
};
