// Many producers and a changing registry at once: 8 producer threads post 100 000 numbered events
// in all while 4 threads register and remove listeners under ever new cookies (one of them late
// bound). Every listener registered for the whole run gets every event exactly once, each
// producer's in the order posted; a listener that came and went got each event at most once, in
// order; nothing is left queued at the end.
//
// Producers pace themselves to at most 8 events in flight (posted and not yet seen by the first
// listener), so the queue never grows past the 10 events from which every post sleeps a
// millisecond: the run measures the dispatcher, not that slow-down.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <semaphore>
#include <thread>

#include "dispatcher_fixture.h"

namespace keventtest {
namespace {

constexpr int kProducers = 8;
constexpr LONG kEventsPerProducer = 12500;  // 100 000 in all
constexpr int kRegistrars = 4;
constexpr int kMostRegistrationsEach = 10000;
constexpr LONG kEventsInFlight = 8;

LONG Encode(int nProducer, LONG nSequence) { return nProducer * 1000000 + nSequence; }

// Whether the numbers hold each producer's events at most once each and in the order posted;
// with bComplete, all of them.
::testing::AssertionResult InProducerOrder(const std::vector<LONG>& numbers, bool bComplete) {
  std::map<int, LONG> next;
  for (LONG n : numbers) {
    const int nProducer = n / 1000000;
    const LONG nSequence = n % 1000000;
    if (n < 0 || nProducer >= kProducers) return ::testing::AssertionFailure() << "unknown event " << n;
    LONG& expected = next[nProducer];
    if (bComplete ? nSequence != expected : nSequence < expected) {
      return ::testing::AssertionFailure() << "producer " << nProducer << ": event " << nSequence << " after "
                                           << expected - 1;
    }
    expected = nSequence + 1;
  }
  if (bComplete) {
    for (int p = 0; p < kProducers; ++p) {
      if (next[p] != kEventsPerProducer) {
        return ::testing::AssertionFailure() << "producer " << p << ": " << next[p] << " events";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

using StressTest = DispatcherTest;

TEST_F(StressTest, ProducersAndAChangingRegistryLoseAndRepeatNothing) {
  std::counting_semaphore<kEventsInFlight> inFlight(kEventsInFlight);
  // Registered for the whole run, first, in the middle (wanting XML) and last in cookie order.
  const CQComPtr<TestListener> pFirst = AddListener(0x80000000, {}, [&](const VARIANT&, EXCEPINFO*, int) {
    inFlight.release();
    return S_OK;
  });
  const CQComPtr<TestListener> pMiddle = AddListener(0x40000000, {.bWantsXML = true});
  const CQComPtr<TestListener> pLast = AddListener(0x7FFFFFFF);
  ASSERT_EQ(dispatcher->put_SerializeEvents(VARIANT_TRUE), S_OK);

  std::atomic<bool> bProducing{true};
  std::vector<std::vector<CQComPtr<TestListener>>> passing(kRegistrars);
  std::vector<std::thread> registrars;
  for (int r = 0; r < kRegistrars; ++r) {
    registrars.emplace_back([&, r] {
      Apartment apartment;
      CQComPtr<IDispatch> pDispatch;
      dispatcher->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf()));
      for (int i = 0; i < kMostRegistrationsEach && bProducing; ++i) {
        // Cookies on both sides of 0, so the passing listeners come before and after the others.
        const ULONG dwCookie = (static_cast<ULONG>(r) << 29) + static_cast<ULONG>(i) + 1;
        CQComPtr<TestListener> pListener = TestListener::Create({.bWantsXML = i % 2 == 0});
        if (r == 0) {
          // Late bound, as a script registers.
          EXPECT_EQ(InvokeByName(pDispatch.Get(), _T("AddListener"), DISPATCH_METHOD,
                                 {CComVariant(pListener->Unknown()), CComVariant(dwCookie)}),
                    S_OK);
        } else {
          EXPECT_EQ(dispatcher->AddListener(pListener->Unknown(), dwCookie), S_OK);
        }
        LONG nCount = 0;
        EXPECT_EQ(dispatcher->GetListenerCount(&nCount), S_OK);
        EXPECT_GE(nCount, 4);
        pListener->WaitForCount(1, std::chrono::milliseconds(1));
        EXPECT_EQ(dispatcher->RemoveListener(dwCookie), S_OK);
        passing[r].push_back(std::move(pListener));
      }
    });
  }

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (LONG n = 0; n < kEventsPerProducer; ++n) {
        inFlight.acquire();
        EXPECT_EQ(Post(Encode(p, n)), S_OK);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  EXPECT_TRUE(Flush(120));
  bProducing = false;
  for (std::thread& t : registrars) t.join();
  EXPECT_TRUE(Flush(120));
  EXPECT_EQ(EventCount(), 0);

  for (const CQComPtr<TestListener>& pListener : {pFirst, pMiddle, pLast}) {
    EXPECT_EQ(pListener->Count(), static_cast<size_t>(kProducers * kEventsPerProducer));
    EXPECT_TRUE(InProducerOrder(pListener->Numbers(), true));
  }
  size_t nServed = 0;
  for (const auto& listeners : passing) {
    for (const CQComPtr<TestListener>& pListener : listeners) {
      EXPECT_TRUE(InProducerOrder(pListener->Numbers(), false));
      EXPECT_EQ(pListener->Refs(), 1u) << "the dispatcher gave its references back";
      nServed += pListener->Count() > 0;
    }
  }
  EXPECT_GT(nServed, 0u) << "registrations overlapped the deliveries";
  EXPECT_TRUE(event.Lines().empty());
}

}  // namespace
}  // namespace keventtest
