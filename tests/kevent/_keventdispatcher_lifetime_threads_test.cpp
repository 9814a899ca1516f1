// The dispatcher's end: the last reference released from inside a listener's OnEvent, held by an
// event that the worker discards, released while events wait, and released while the worker is
// stuck in a listener past both stop time-outs, in which case the worker keeps what it touches
// and the module lock until it ends and the process still exits cleanly (checked in a child
// process: this program again, running only LifetimeTest.DISABLED_ExitsWhileAWorkerIsBlocked).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "dispatcher_fixture.h"
#include "support/child_program.h"
#include "test_item.h"

namespace keventtest {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until done holds; whether it does.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

LONG ModuleLocks() { return ATL::_pAtlModule->GetLockCount(); }

bool ModuleLocksReach(LONG n) {
  return WaitUntil([n] { return ModuleLocks() == n; });
}

// A listener whose first call blocks at the gate; the gate is shared with the hook, so it lives
// as long as a worker may wait at it.
TestListener::Hook BlockingAt(std::shared_ptr<Gate> pGate) {
  return [pGate](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) pGate->Wait(120s);
    return S_OK;
  };
}

// A new dispatcher whose worker is inside its listener's first call, event 0, until the gate opens
// (at the end, unless told not to).
struct StuckDispatcher {
  StuckDispatcher() {
    EXPECT_EQ(pDispatcher->AddListener(pListener->Unknown(), 1), S_OK);
    EXPECT_EQ(pDispatcher->AddEvent(CComVariant(LONG{0})), S_OK);
    EXPECT_TRUE(pListener->WaitForCount(1));
  }
  ~StuckDispatcher() {
    if (bOpenAtEnd) pGate->Open();
  }

  bool bOpenAtEnd = true;
  const std::shared_ptr<Gate> pGate = std::make_shared<Gate>();
  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  const CQComPtr<TestListener> pListener = TestListener::Create({}, BlockingAt(pGate));
};

using LifetimeTest = DispatcherTest;

TEST_F(LifetimeTest, TheWorkerHoldsTheModuleWhileItRuns) {
  const LONG nBefore = ModuleLocks();
  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  EXPECT_EQ(ModuleLocks(), nBefore + 2) << "the object and its worker";
  pDispatcher.Reset();
  EXPECT_EQ(ModuleLocks(), nBefore);
}

TEST_F(LifetimeTest, TheLastReferenceReleasedFromInsideOnEvent) {
  const LONG nBefore = ModuleLocks();
  CQComPtr<_IKEventDispatcher> pHeld = NewDispatcher();
  _IKEventDispatcher* pDispatcher = pHeld.Get();
  const CQComPtr<TestListener> pListener = TestListener::Create({}, [&](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) pHeld.Reset();  // on the worker thread, the dispatcher's last reference
    return S_OK;
  });
  ASSERT_EQ(pDispatcher->AddListener(pListener->Unknown(), 1), S_OK);

  ASSERT_EQ(pDispatcher->AddEvent(CComVariant(LONG{1})), S_OK);

  ASSERT_TRUE(pListener->WaitForCount(1));
  EXPECT_TRUE(ModuleLocksReach(nBefore)) << "the worker ended";
  EXPECT_EQ(pListener->Refs(), 1u);
}

// An event object holding a dispatcher, so that once it is the dispatcher's only holder the
// dispatcher's last reference goes with it. Counts the Release calls that come after its end.
class DispatcherHolder final : public IUnknown {
 public:
  static CQComPtr<DispatcherHolder> Create(CQComPtr<_IKEventDispatcher> pDispatcher) {
    return CQComPtr<DispatcherHolder>::Attach(new DispatcherHolder(std::move(pDispatcher)));
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (!InlineIsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *ppvObject = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override {
    if (m_nRefs.load() == 0) {
      ++s_nReleasedAfterEnd;
      return 0;
    }
    const ULONG nLeft = --m_nRefs;
    if (nLeft == 0) delete this;
    return nLeft;
  }

  static inline std::atomic<int> s_nReleasedAfterEnd{0};

 private:
  explicit DispatcherHolder(CQComPtr<_IKEventDispatcher> pDispatcher) : m_pDispatcher(std::move(pDispatcher)) {}
  ~DispatcherHolder() = default;

  const CQComPtr<_IKEventDispatcher> m_pDispatcher;
  std::atomic<ULONG> m_nRefs{1};
};

TEST_F(LifetimeTest, TheLastReferenceHeldByAnEventTheWorkerDiscards) {
  const LONG nBefore = ModuleLocks();
  const auto pGate = std::make_shared<Gate>();
  const CQComPtr<TestListener> pVanishing = TestListener::Create({}, [pGate](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) pGate->Wait();
    return kServerUnavailable;
  });
  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  ASSERT_EQ(pDispatcher->AddListener(pVanishing->Unknown(), 1), S_OK);
  ASSERT_EQ(pDispatcher->AddEvent(CComVariant(LONG{0})), S_OK);
  ASSERT_TRUE(pVanishing->WaitForCount(1));
  // Queued behind the event being delivered: the holder, then enough events to fill more than
  // one block of the queue's storage.
  ASSERT_EQ(pDispatcher->AddEvent(CComVariant(static_cast<IUnknown*>(DispatcherHolder::Create(pDispatcher).Get()))),
            S_OK);
  for (LONG n = 1; n <= 40; ++n) ASSERT_EQ(pDispatcher->AddEvent(CComVariant(n)), S_OK);
  pDispatcher.Reset();

  // The only listener's process is gone: the worker empties the registry and discards the queue,
  // and with it the dispatcher.
  pGate->Open();

  EXPECT_TRUE(ModuleLocksReach(nBefore)) << "the dispatcher and its worker ended";
  EXPECT_EQ(DispatcherHolder::s_nReleasedAfterEnd.load(), 0) << "the queue was discarded once";
  EXPECT_EQ(pVanishing->Count(), 1u);
  EXPECT_EQ(pVanishing->Refs(), 1u);
}

TEST_F(LifetimeTest, TheLastReferenceReleasedWhileEventsWait) {
  StuckDispatcher stuck;
  std::vector<CQComPtr<TestItem>> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(TestItem::Create(_T("<item/>"), _T("item")));
    ASSERT_EQ(stuck.pDispatcher->AddEvent(CComVariant(static_cast<IUnknown*>(waiting.back().Get()))), S_OK);
  }

  auto released = std::async(std::launch::async, [&] { return Timed([&] { stuck.pDispatcher.Reset(); }); });
  // The queue is emptied first; the worker is still in its listener.
  ASSERT_TRUE(WaitUntil([&] {
    for (const CQComPtr<TestItem>& pItem : waiting) {
      if (pItem->Refs() != 1) return false;
    }
    return true;
  }));
  stuck.pGate->Open();

  ASSERT_EQ(released.wait_for(30s), std::future_status::ready);
  EXPECT_LT(released.get(), 9s) << "the stop did not time out";
  EXPECT_EQ(stuck.pListener->Numbers(), std::vector<LONG>{0}) << "queued events are not delivered";
  EXPECT_EQ(stuck.pListener->Refs(), 1u);
}

TEST_F(LifetimeTest, AWorkerStuckPastBothStopTimeOutsKeepsWhatItUsesUntilItEnds) {
  const LONG nBefore = ModuleLocks();
  StuckDispatcher stuck;
  ASSERT_EQ(stuck.pDispatcher->AddEvent(CComVariant(LONG{1})), S_OK);

  const auto elapsed = Timed([&] { stuck.pDispatcher.Reset(); });

  EXPECT_GE(elapsed, 11s) << "10 s in FinalRelease, 1 s in the destructor";
  EXPECT_LT(elapsed, 60s);
  EXPECT_EQ(ModuleLocks(), nBefore + 1) << "the object is gone, its worker holds the module";
  EXPECT_GT(stuck.pListener->Refs(), 1u) << "the worker's snapshot is alive";

  stuck.pGate->Open();
  EXPECT_TRUE(ModuleLocksReach(nBefore)) << "the worker ended and gave the module back";
  EXPECT_EQ(stuck.pListener->Refs(), 1u);
  EXPECT_EQ(stuck.pListener->Numbers(), std::vector<LONG>{0});
}

const char kChildReleased[] = "released\n";

// Run by the test below in a child process: the process ends while the worker is stuck.
TEST_F(LifetimeTest, DISABLED_ExitsWhileAWorkerIsBlocked) {
  StuckDispatcher stuck;
  stuck.bOpenAtEnd = false;
  stuck.pDispatcher.Reset();
  std::fputs(kChildReleased, stdout);
  std::fflush(stdout);
  // The worker keeps the listener and its gate; the process ends with it still waiting.
}

TEST_F(LifetimeTest, TheProcessExitsCleanlyWhileAWorkerIsStuck) {
  testsupport::ChildProgram child({testsupport::SelfPath(),
                                   "--gtest_filter=LifetimeTest.DISABLED_ExitsWhileAWorkerIsBlocked",
                                   "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.Started());
  const std::string out = child.ReadUntil(
      [](const std::string& text) { return text.find(kChildReleased) != std::string::npos; }, 60s);
  EXPECT_NE(out.find(kChildReleased), std::string::npos);
  EXPECT_EQ(child.Wait(30s), 0);
}

}  // namespace
}  // namespace keventtest
