// Listeners written for the dispatcher tests. A TestListener answers IKEventListener through
// IDispatch (and _IKEventListenerXML when it wants XML), records every event it is given, and
// runs a hook that decides what OnEvent answers: throw (fill in the exception information), fail
// for a while, block, or call back into the dispatcher. Objects it is given stay referenced by the
// record. A counting double: Refs() shows every reference the dispatcher took given back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "kevent.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "test_object.h"

namespace keventtest {

inline const HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// A gate that threads wait at until it is opened; waits are bounded so that a failing test ends.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_bOpen = true;
    }
    m_opened.notify_all();
  }
  bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_opened.wait_for(hold, bound, [&] { return m_bOpen; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_bOpen = false;
};

struct ListenerOptions {
  bool bWantsXML = false;
  bool bAnswersListener = true;            // IKEventListener in QueryInterface
  HRESULT hrQueryListener = E_NOINTERFACE;  // what QueryInterface answers without it
};

class TestListener final
    : public TestObject<TestListener, WithoutTypeInfo<IDispatch>, _IKEventListenerXML> {
 public:
  using Options = ListenerOptions;
  // What OnEvent answers; runs after the event is recorded, with the call's exception
  // information. The n-th call of the listener has nCall n (from 1).
  using Hook = std::function<HRESULT(const VARIANT& event, EXCEPINFO* pExcepInfo, int nCall)>;

  // A new listener holding one reference, the caller's.
  static CQComPtr<TestListener> Create(Options options = {}, Hook hook = nullptr) {
    return CQComPtr<TestListener>::Attach(new TestListener(options, std::move(hook)));
  }
  IUnknown* Unknown() { return static_cast<IDispatch*>(this); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IDispatch)) {
      *ppvObject = static_cast<IDispatch*>(this);
    } else if (InlineIsEqualGUID(riid, DIID_IKEventListener)) {
      if (!m_options.bAnswersListener) return m_options.hrQueryListener;
      *ppvObject = static_cast<IDispatch*>(this);
    } else if (InlineIsEqualGUID(riid, IID__IKEventListenerXML) && m_options.bWantsXML) {
      *ppvObject = static_cast<_IKEventListenerXML*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT*) override {
    // Exactly what the dispatcher must send: OnEvent, as a method, one positional argument.
    EXPECT_EQ(dispIdMember, DISPID_IKEventListener_OnEvent);
    EXPECT_EQ(wFlags, DISPATCH_METHOD);
    EXPECT_EQ(pVarResult, nullptr);
    if (!pDispParams || pDispParams->cArgs != 1 || pDispParams->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
    const VARIANT& event = pDispParams->rgvarg[0];
    int nCall;
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_events.emplace_back(event);
      nCall = static_cast<int>(m_events.size());
    }
    m_received.notify_all();
    return m_hook ? m_hook(event, pExcepInfo, nCall) : S_OK;
  }

  std::vector<CComVariant> Events() const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_events;
  }
  size_t Count() const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_events.size();
  }
  // Waits until the listener has been called n times (bounded); whether it has.
  bool WaitForCount(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_received.wait_for(hold, bound, [&] { return m_events.size() >= n; });
  }
  // The recorded events as the numbers they held (VT_I4).
  std::vector<LONG> Numbers() const {
    std::vector<LONG> numbers;
    for (const CComVariant& v : Events()) numbers.push_back(v.vt == VT_I4 ? v.lVal : -1);
    return numbers;
  }

 private:
  TestListener(Options options, Hook hook) : m_options(options), m_hook(std::move(hook)) {}

  const Options m_options;
  const Hook m_hook;
  mutable std::mutex m_mutex;
  std::condition_variable m_received;
  std::vector<CComVariant> m_events;  // guarded by m_mutex
};

}  // namespace keventtest
