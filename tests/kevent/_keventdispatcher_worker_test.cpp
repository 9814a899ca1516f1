// The dispatcher's worker: vanished listeners leave the registry (only they), and listeners may
// call back into the dispatcher from OnEvent, which always sees the registry of the moment the
// event was taken.
#include <gtest/gtest.h>

#include "dispatcher_fixture.h"

namespace keventtest {
namespace {

using WorkerTest = DispatcherTest;

TEST_F(WorkerTest, AVanishedListenerLeavesTheRegistry) {
  const CQComPtr<TestListener> pVanished =
      AddListener(1, {}, [](const VARIANT&, EXCEPINFO*, int) { return kServerUnavailable; });
  const CQComPtr<TestListener> pListener = AddListener(2);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_TRUE(Changed());
  LONG nCount = 0;
  EXPECT_EQ(dispatcher->GetListenerCount(&nCount), S_OK);
  EXPECT_EQ(nCount, 1);

  ASSERT_EQ(Post(2), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pVanished->Count(), 1u);
  EXPECT_EQ(pVanished->Refs(), 1u);
  EXPECT_EQ(pListener->Numbers(), (std::vector<LONG>{1, 2}));
}

TEST_F(WorkerTest, TheLastListenerVanishingDiscardsTheQueue) {
  const CQComPtr<TestListener> pVanished = AddListener(1, {}, [&](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) gate.Wait();
    return kServerUnavailable;
  });
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(pVanished->WaitForCount(1));
  ASSERT_EQ(Post(2), S_OK);
  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pVanished->Count(), 1u);
  EXPECT_EQ(EventCount(), 0);
}

TEST_F(WorkerTest, AListenerRegisteredUnderAVanishedOnesCookieMeanwhileStays) {
  CQComPtr<TestListener> pSuccessor = TestListener::Create();
  // The client notices the listener's end during the delivery and puts another in its place.
  const CQComPtr<TestListener> pVanished = AddListener(5, {}, [&](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) {
      EXPECT_EQ(dispatcher->RemoveListener(5), S_OK);
      EXPECT_EQ(dispatcher->AddListener(pSuccessor->Unknown(), 5), S_OK);
    }
    return kServerUnavailable;
  });
  const CQComPtr<TestListener> pOther = AddListener(6);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());

  ASSERT_EQ(Post(2), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pSuccessor->Numbers(), std::vector<LONG>{2});
  EXPECT_EQ(pVanished->Count(), 1u);
  EXPECT_EQ(pOther->Numbers(), (std::vector<LONG>{1, 2}));
}

TEST_F(WorkerTest, AListenerMayPostAndRegisterFromOnEvent) {
  const CQComPtr<TestListener> pLate = TestListener::Create();
  const CQComPtr<TestListener> pListener = AddListener(1, {}, [&](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) {
      EXPECT_EQ(dispatcher->AddListener(pLate->Unknown(), 2), S_OK);
      EXPECT_EQ(Post(2), S_OK);
      LONG nCount = 0;
      EXPECT_EQ(dispatcher->GetEventCount(&nCount), S_OK);
      EXPECT_EQ(nCount, 1);
    }
    return S_OK;
  });
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(pListener->WaitForCount(2));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(pLate->Numbers(), std::vector<LONG>{2}) << "registered after event 1 was taken";
}

TEST_F(WorkerTest, AListenerRemovedDuringADeliveryStillReceivesThatEvent) {
  const CQComPtr<TestListener> pRemover = AddListener(1, {}, [&](const VARIANT&, EXCEPINFO*, int nCall) {
    if (nCall == 1) {
      EXPECT_EQ(dispatcher->RemoveListener(2), S_OK);
    }
    return S_OK;
  });
  const CQComPtr<TestListener> pRemoved = AddListener(2);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  ASSERT_EQ(Post(2), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pRemoved->Numbers(), std::vector<LONG>{1});
  EXPECT_EQ(pRemover->Numbers(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(pRemoved->Refs(), 1u);
}

}  // namespace
}  // namespace keventtest
