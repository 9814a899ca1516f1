// The class framework under concurrent use: counts, the cached class object's creation and its
// module-lock steps.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "atl_test_objects.h"

namespace {

constexpr int kThreads = 8;

template <class F>
void RunTogether(F body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(AtlObjectThreads, ConcurrentReferencesDestroyTheObjectOnce) {
  g_counters.Reset();
  CComObject<CCounted>* raw = nullptr;
  ASSERT_EQ(CComObject<CCounted>::CreateInstance(&raw), S_OK);
  ITestA* a = raw;
  a->AddRef();
  RunTogether([a](int) {
    for (int i = 0; i < 2000; ++i) {
      ITestB* b = nullptr;
      if (SUCCEEDED(a->QueryInterface(IID_ITestB, reinterpret_cast<void**>(&b)))) b->Release();
    }
  });
  EXPECT_EQ(g_counters.destroyed.load(), 0);
  a->Release();
  EXPECT_EQ(g_counters.destroyed.load(), 1);
  EXPECT_EQ(g_counters.finalReleased.load(), 1);
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
}

TEST(AtlObjectThreads, FirstRequestsOnManyThreadsMakeOneClassObject) {
  std::vector<IUnknown*> seen(kThreads, nullptr);
  RunTogether([&seen](int t) {
    EXPECT_EQ(_AtlModule.DllGetClassObject(CLSID_Lonely, IID_IUnknown, reinterpret_cast<void**>(&seen[t])), S_OK);
  });
  const std::set<IUnknown*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);  // held outside the map: one lock however many holders
  for (IUnknown* p : seen) p->Release();
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
}

TEST(AtlObjectThreads, RacingHoldersOfTheClassObjectLeaveTheLockBalanced) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->Release();  // only the map holds it now: every AddRef below is a 1 -> 2 step or not
  RunTogether([factory](int) {
    for (int i = 0; i < 2000; ++i) {
      factory->AddRef();
      EXPECT_GE(_AtlModule.GetLockCount(), 1);
      factory->Release();
    }
  });
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
}

}  // namespace
