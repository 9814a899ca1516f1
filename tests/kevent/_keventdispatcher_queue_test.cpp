// The dispatcher's event queue, through its table: what is queued and how, counting and
// discarding, the slow-down of producers, the flush with its time-outs, SerializeEvents.
#include <gtest/gtest.h>

#include <thread>

#include "dispatcher_fixture.h"
#include "qlib/qutilitylib/qvariant.h"

namespace keventtest {
namespace {

using namespace std::chrono_literals;

class QueueTest : public DispatcherTest {
 protected:
  // A listener under cookie 1 whose first call blocks at the gate; the worker is inside it when
  // this returns, with event 0 delivered.
  CQComPtr<TestListener> BlockedListener() {
    CQComPtr<TestListener> pListener = AddListener(1, {}, BlockingFirstCall());
    EXPECT_EQ(Post(0), S_OK);
    EXPECT_TRUE(pListener->WaitForCount(1));
    return pListener;
  }
};

TEST_F(QueueTest, AnEventWithoutListenersIsDropped) {
  EXPECT_EQ(Post(1), S_OK);
  EXPECT_EQ(EventCount(), 0);
  const auto elapsed = Timed([&] { EXPECT_TRUE(Flush(30)); });
  EXPECT_LT(elapsed, 5s) << "at once";
}

TEST_F(QueueTest, EventsReachAListenerInTheOrderPosted) {
  const CQComPtr<TestListener> pListener = AddListener(1);
  std::vector<LONG> posted;
  for (LONG n = 0; n < 100; ++n) {
    ASSERT_EQ(Post(n), S_OK);
    posted.push_back(n);
  }
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), posted);
}

TEST_F(QueueTest, AnEventByReferenceIsQueuedAsTheValueItReferences) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  LONG nValue = 41;
  DOUBLE dValue = 42.5;
  CComVariant inner(LONG{43});
  VARIANT byRef[3];
  for (VARIANT& v : byRef) VariantInit(&v);
  byRef[0].vt = VT_BYREF | VT_I4;
  byRef[0].plVal = &nValue;
  byRef[1].vt = VT_BYREF | VT_R8;
  byRef[1].pdblVal = &dValue;
  byRef[2].vt = VT_BYREF | VT_VARIANT;
  byRef[2].pvarVal = &inner;
  for (const VARIANT& v : byRef) ASSERT_EQ(Post(v), S_OK);
  // The caller's storage changes once the calls have returned.
  nValue = -1;
  dValue = -1;
  inner = CComVariant(LONG{-1});

  gate.Open();
  ASSERT_TRUE(Flush());
  const std::vector<CComVariant> events = pListener->Events();
  ASSERT_EQ(events.size(), 4u);
  ASSERT_EQ(events[1].vt, VT_I4);
  EXPECT_EQ(events[1].lVal, 41);
  ASSERT_EQ(events[2].vt, VT_R8);
  EXPECT_EQ(events[2].dblVal, 42.5);
  ASSERT_EQ(events[3].vt, VT_I4);
  EXPECT_EQ(events[3].lVal, 43);
}

TEST_F(QueueTest, AnEventThatCannotBeCopiedIsRaisedAndNotQueued) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x7FF;  // no such type
  CQVariant probe;
  const HRESULT hrCopy = VariantCopyInd(&probe, &bad);
  ASSERT_TRUE(FAILED(hrCopy));

  const HRESULT hr = Post(bad);

  ASSERT_EQ(hr, E_QEXCEPTION);
  EXPECT_EQ(ErrorOf(hr).GetHResult(), hrCopy);
  EXPECT_EQ(EventCount(), 0);
}

TEST_F(QueueTest, TheEventBeingDeliveredIsNeitherCountedNorDiscarded) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_EQ(Post(2), S_OK);
  EXPECT_EQ(EventCount(), 2);

  EXPECT_EQ(dispatcher->RemoveAllEvents(), S_OK);
  EXPECT_EQ(EventCount(), 0);

  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{0});
}

TEST_F(QueueTest, APostedNullReachesNobody) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  CComVariant null;
  null.vt = VT_NULL;
  ASSERT_EQ(Post(null), S_OK);
  ASSERT_EQ(Post(1), S_OK);
  EXPECT_EQ(EventCount(), 2);

  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), (std::vector<LONG>{0, 1}));
}

TEST_F(QueueTest, RemovingTheLastListenerDiscardsTheQueue) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(Post(1), S_OK);

  EXPECT_EQ(dispatcher->RemoveListener(1), S_OK);
  EXPECT_EQ(EventCount(), 0);

  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{0});
}

TEST_F(QueueTest, RemoveAllListenersLeavesTheQueueForTheWorkerToDiscard) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_EQ(Post(2), S_OK);

  EXPECT_EQ(dispatcher->RemoveAllListeners(), S_OK);
  EXPECT_EQ(EventCount(), 2);

  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(EventCount(), 0);
  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{0}) << "the rest reached nobody";
}

TEST_F(QueueTest, RemovingAnUnknownCookieWithNobodyRegisteredDiscardsTheQueue) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_EQ(dispatcher->RemoveAllListeners(), S_OK);
  ASSERT_EQ(EventCount(), 1);

  EXPECT_EQ(dispatcher->RemoveListener(12345), S_OK);
  EXPECT_EQ(EventCount(), 0);
}

TEST_F(QueueTest, ProducersAheadOfTheWorkerAreSlowedDown) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  for (LONG n = 1; n <= 11; ++n) ASSERT_EQ(Post(n), S_OK);
  ASSERT_EQ(EventCount(), 11);

  // Each of these finds more than 10 queued and sleeps a millisecond first.
  const auto elapsed = Timed([&] {
    for (LONG n = 12; n < 32; ++n) ASSERT_EQ(Post(n), S_OK);
  });
  EXPECT_GE(elapsed, 20ms);
  EXPECT_EQ(EventCount(), 31);
}

TEST_F(QueueTest, FlushEventsTakesItsTimeOutInSecondsFromAnIntegerOnly) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(Post(1), S_OK);
  CComVariant truncated;
  truncated.vt = VT_I8;
  truncated.llVal = 0x100000001LL;  // cut to 32 bits: 1
  struct Case {
    const char* what;
    CComVariant timeout;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds below;
  };
  const Case cases[] = {
      {"omitted", Omitted(), 4900ms, 30s},
      {"the string \"10\"", CComVariant(_T("10")), 4900ms, 30s},
      {"the real 10.0", CComVariant(10.0), 4900ms, 30s},
      {"a boolean", CComVariant(true), 4900ms, 30s},
      {"0", CComVariant(LONG{0}), 0ms, 2s},
      {"negative", CComVariant(LONG{-3}), 0ms, 1s},
      {"a 64-bit integer", truncated, 900ms, 4900ms},
  };
  // Every case waits for its own time-out; run side by side, they take as long as the longest.
  std::vector<std::chrono::milliseconds> elapsed(std::size(cases));
  std::vector<VARIANT_BOOL> results(std::size(cases), VARIANT_TRUE);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      elapsed[i] = Timed([&] { EXPECT_EQ(dispatcher->FlushEvents(cases[i].timeout, &results[i]), S_OK); });
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i], VARIANT_FALSE) << cases[i].what;
    EXPECT_GE(elapsed[i], cases[i].atLeast) << cases[i].what;
    EXPECT_LT(elapsed[i], cases[i].below) << cases[i].what;
  }
  EXPECT_EQ(Lines(QLOG_WARNING), std::vector<CQWString>(std::size(cases), _T("FlushEvents timed out.\n")));
}

TEST_F(QueueTest, FlushEventsWaitsForTheEventBeingDelivered) {
  const CQComPtr<TestListener> pListener = BlockedListener();
  ASSERT_EQ(EventCount(), 0);
  EXPECT_FALSE(Flush(0)) << "the queue is empty, but an event is on its way";
  gate.Open();
  EXPECT_TRUE(Flush());
}

TEST_F(QueueTest, FlushEventsInsideOnEventTimesOut) {
  VARIANT_BOOL bFlushed = VARIANT_TRUE;
  const CQComPtr<TestListener> pListener = AddListener(1, {}, [&](const VARIANT&, EXCEPINFO*, int) {
    // The worker is busy with this very event.
    return dispatcher->FlushEvents(CComVariant(LONG{0}), &bFlushed);
  });
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(bFlushed, VARIANT_FALSE);
  EXPECT_EQ(Lines(QLOG_WARNING), std::vector<CQWString>{_T("FlushEvents timed out.\n")});
}

TEST_F(QueueTest, SerializeEventsIsSetByAnyNonZeroValueAndClearedByZero) {
  VARIANT_BOOL bSerialize = VARIANT_TRUE;
  EXPECT_EQ(dispatcher->get_SerializeEvents(&bSerialize), S_OK);
  EXPECT_EQ(bSerialize, VARIANT_FALSE);
  for (VARIANT_BOOL bValue : {VARIANT_BOOL{-1}, VARIANT_BOOL{1}, VARIANT_BOOL{2}}) {
    EXPECT_EQ(dispatcher->put_SerializeEvents(VARIANT_FALSE), S_OK);
    EXPECT_EQ(dispatcher->put_SerializeEvents(bValue), S_OK);
    EXPECT_EQ(dispatcher->get_SerializeEvents(&bSerialize), S_OK);
    EXPECT_EQ(bSerialize, VARIANT_TRUE) << bValue;
  }
  EXPECT_EQ(dispatcher->put_SerializeEvents(VARIANT_FALSE), S_OK);
  EXPECT_EQ(dispatcher->get_SerializeEvents(&bSerialize), S_OK);
  EXPECT_EQ(bSerialize, VARIANT_FALSE);
}

}  // namespace
}  // namespace keventtest
