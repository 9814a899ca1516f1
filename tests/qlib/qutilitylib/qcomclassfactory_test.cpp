// CQCOMClassFactory: one held class object per class, given back by Clear and by the destructor.
#include "qlib/qutilitylib/qcomclassfactory.h"

#include <gtest/gtest.h>

#include <memory>

#include "logging_sinks.h"
#include "qcom_test_support.h"

namespace {

using namespace qcomtest;

class ClassFactoryCacheTest : public ComStateTest {};

TEST_F(ClassFactoryCacheTest, GivesTheSameClassObjectEveryTime) {
  RegisterTestServer();
  CQCOMClassFactory cache;
  const CQComPtr<IUnknown> first = cache.GetClassObject(kServedCLSID);
  const CQComPtr<IUnknown> second = cache.GetClassObject(kServedCLSID);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(cache.GetCount(), 1u);

  // It is the class's factory: it makes objects.
  IClassFactory* pFactory = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
  const CQComPtr<IClassFactory> factory = CQComPtr<IClassFactory>::Attach(pFactory);
  IUnknown* pObject = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pObject)), S_OK);
  CQComPtr<IUnknown>::Attach(pObject).Reset();
}

TEST_F(ClassFactoryCacheTest, HoldsTheServerUntilCleared) {
  RegisterTestServer();
  CQCOMClassFactory cache;
  cache.GetClassObject(kServedCLSID);  // the caller's reference goes at once, the cache's stays

  // The held class object keeps the server in use.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(TestServerLoaded());

  cache.Clear();
  EXPECT_EQ(cache.GetCount(), 0u);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(TestServerLoaded());

  // Clear on an empty cache does nothing; the cache can be filled again.
  cache.Clear();
  EXPECT_TRUE(cache.GetClassObject(kServedCLSID));
  EXPECT_EQ(cache.GetCount(), 1u);
}

TEST_F(ClassFactoryCacheTest, UnregisteredClassIsRaisedAndNothingIsHeld) {
  CQCOMClassFactory cache;
  const CQException e = CaughtFrom([&] { cache.GetClassObject(kUnregisteredCLSID); });
  const CQXmlNode* failure = e.GetLastEntry(true);
  EXPECT_EQ(Child(failure, _T("errorcode")), _T("-2147221164"));
  EXPECT_EQ(Child(failure, _T("ClassID")), _T("2ab4ed31-c71b-420f-8db9-535d9928c863"));
  EXPECT_EQ(Child(e.GetLastEntry(false), _T("sourcefunction")),
            _T("CQCOMClassFactory::GetClassObject"));
  EXPECT_EQ(cache.GetCount(), 0u);
}

// The destructor's logging variant: with WARNING lines recorded, destroying a cache logs nothing,
// whether it was never used or still holds a class object, which it gives back.
class ClassFactoryCacheLoggingTest : public loggingtest::LoggingTest {
 protected:
  void SetUp() override {
    loggingtest::LoggingTest::SetUp();
    ASSERT_EQ(apartment_.hr, S_OK);
    SetDword(_T("EventLogLevel"), 5);
  }

 private:
  ComApartment apartment_;
};

TEST_F(ClassFactoryCacheLoggingTest, DestroyingACacheReleasesItsObjectsAndLogsNothing) {
  { CQCOMClassFactory neverUsed; }
  RegisterTestServer();
  {
    CQCOMClassFactory used;
    used.GetClassObject(kServedCLSID);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(TestServerLoaded());

  CQLogging::Log(QLOG_WARNING, _T("marker\n"));  // the sinks do record warnings
  EXPECT_EQ(event.Lines(), (std::vector<loggingtest::Line>{{QLOG_WARNING, _T("marker\n"), false}}));
}

}  // namespace
