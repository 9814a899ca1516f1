// The inner event listener's lock, across threads: SetOuterListener waits for an outer listener
// that is inside OnEvent, so that once it has returned no event reaches the old one; and a
// dispatcher's worker delivering to an inner listener whose outer listener a client replaces
// meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "module_fixture.h"

namespace {

using namespace keventmoduletest;

CQComPtr<IDispatch> DispatchOf(IUnknown* pObject) {
  CQComPtr<IDispatch> p;
  EXPECT_EQ(pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())), S_OK);
  return p;
}

// OnEvent with the object as its one argument, as the dispatcher calls it.
HRESULT Deliver(IDispatch* pListener, IDispatch* pEvent) {
  VARIANT arg;
  arg.vt = VT_DISPATCH;
  arg.pdispVal = pEvent;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  return pListener->Invoke(DISPID_IKEventListener_OnEvent, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                           nullptr);
}

class InnerListenerThreads : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_TRUE(RegisterServers());
  }
};

TEST_F(InnerListenerThreads, SetOuterListenerWaitsForTheOuterListenerInsideOnEvent) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RecordingOuter first;
  first.hook = [&] {
    entered.set_value();
    released.wait();
  };
  RecordingOuter second;
  const CQComPtr<_IKInnerEventListener> pInner = Create<_IKInnerEventListener>(CLSID__KInnerEventListener);
  ASSERT_TRUE(pInner);
  ASSERT_EQ(pInner->SetOuterListener(AsOuter(&first)), S_OK);
  const CQComPtr<IDispatch> pListener = DispatchOf(pInner.Get());
  const CQComPtr<IDispatch> pEvent = DispatchOf(pInner.Get());  // any object will do

  std::future<HRESULT> delivery =
      std::async(std::launch::async, [&] { return Deliver(pListener.Get(), pEvent.Get()); });
  entered.get_future().wait();
  std::future<HRESULT> replaced =
      std::async(std::launch::async, [&] { return pInner->SetOuterListener(AsOuter(&second)); });
  EXPECT_EQ(replaced.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "SetOuterListener returned while the outer listener was inside OnEvent";
  release.set_value();
  EXPECT_EQ(delivery.get(), S_OK);
  EXPECT_EQ(replaced.get(), S_OK);

  EXPECT_EQ(Deliver(pListener.Get(), pEvent.Get()), S_OK);
  EXPECT_EQ(first.Count(), 1u);
  EXPECT_EQ(second.Count(), 1u);
  ASSERT_EQ(pInner->SetOuterListener(nullptr), S_OK);
}

TEST_F(InnerListenerThreads, TheWorkerDeliversWhileTheClientReplacesTheOuterListener) {
  RecordingOuter outers[2];
  const CQComPtr<_IKEventDispatcher> pDispatcher = Create<_IKEventDispatcher>(CLSID__KEventDispatcher);
  const CQComPtr<_IKInnerEventListener> pInner = Create<_IKInnerEventListener>(CLSID__KInnerEventListener);
  ASSERT_TRUE(pDispatcher && pInner);
  ASSERT_EQ(pInner->SetOuterListener(AsOuter(&outers[0])), S_OK);
  ASSERT_EQ(pDispatcher->AddListener(pInner.Get(), 1), S_OK);

  constexpr int kEvents = 200;
  std::atomic<bool> bPosting{true};
  std::thread replacer([&] {
    for (int i = 0; bPosting.load(); ++i) {
      EXPECT_EQ(pInner->SetOuterListener(i % 3 == 2 ? nullptr : AsOuter(&outers[i % 2])), S_OK);
      std::this_thread::yield();
    }
  });
  const CQComPtr<IDispatch> pEvent = DispatchOf(pInner.Get());
  for (int i = 0; i < kEvents; ++i) {
    VARIANT event;
    event.vt = VT_DISPATCH;
    event.pdispVal = pEvent.Get();
    ASSERT_EQ(pDispatcher->AddEvent(event), S_OK);
  }
  VARIANT_BOOL bFlushed = VARIANT_FALSE;
  VARIANT timeout;
  timeout.vt = VT_I4;
  timeout.lVal = 60;
  EXPECT_EQ(pDispatcher->FlushEvents(timeout, &bFlushed), S_OK);
  bPosting.store(false);
  replacer.join();
  EXPECT_EQ(bFlushed, VARIANT_TRUE);
  EXPECT_LE(outers[0].Count() + outers[1].Count(), static_cast<size_t>(kEvents));

  // Detached: nothing more reaches either.
  ASSERT_EQ(pInner->SetOuterListener(nullptr), S_OK);
  const size_t nBefore = outers[0].Count() + outers[1].Count();
  VARIANT event;
  event.vt = VT_DISPATCH;
  event.pdispVal = pEvent.Get();
  ASSERT_EQ(pDispatcher->AddEvent(event), S_OK);
  EXPECT_EQ(pDispatcher->FlushEvents(timeout, &bFlushed), S_OK);
  EXPECT_EQ(outers[0].Count() + outers[1].Count(), nBefore);
  EXPECT_EQ(pDispatcher->RemoveAllListeners(), S_OK);
}

}  // namespace
