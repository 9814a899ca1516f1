// CQCOMClassFactory used from several threads at once: one class object per class, whoever asks
// first, and nothing kept or lost when lookups and Clear cross.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qcom_test_support.h"
#include "qlib/qutilitylib/qcomclassfactory.h"

namespace {

using namespace qcomtest;

class ClassFactoryCacheThreadsTest : public ComStateTest {
 protected:
  // Runs body(index) on n threads, each in the multithreaded apartment, released together.
  template <class Body>
  static void OnThreads(int n, Body body) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        const ComApartment apartment;
        while (!go.load()) std::this_thread::yield();
        body(i);
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
  }
};

TEST_F(ClassFactoryCacheThreadsTest, FirstLookupsOnManyThreadsHoldOneClassObject) {
  RegisterTestServer();
  CQCOMClassFactory cache;
  constexpr int kThreads = 8;
  std::vector<IUnknown*> seen(kThreads, nullptr);
  OnThreads(kThreads, [&](int i) { seen[i] = cache.GetClassObject(kServedCLSID).Get(); });

  EXPECT_EQ(cache.GetCount(), 1u);
  const CQComPtr<IUnknown> held = cache.GetClassObject(kServedCLSID);
  for (IUnknown* p : seen) EXPECT_EQ(p, held.Get());
}

TEST_F(ClassFactoryCacheThreadsTest, ClearCrossingLookupsLeavesEveryReferenceAccounted) {
  RegisterTestServer();
  {
    CQCOMClassFactory cache;
    OnThreads(6, [&](int i) {
      for (int n = 0; n < 50; ++n) {
        if (i % 3 == 0) {
          cache.Clear();
        } else {
          EXPECT_TRUE(cache.GetClassObject(kServedCLSID));
        }
      }
    });
    EXPECT_LE(cache.GetCount(), 1u);
  }
  // The destroyed cache gave back what it held: nothing keeps the server in use.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(TestServerLoaded());
}

}  // namespace
