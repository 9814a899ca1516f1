// The dispatcher's listener registry and its COM face, through its table: cookies, order, the
// changed flag, failed queries, QueryInterface and ISupportErrorInfo, null output pointers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "dispatcher_fixture.h"
#include "kevent/_keventdispatcher.h"

namespace keventtest {
namespace {

using RegistryTest = DispatcherTest;

TEST_F(RegistryTest, ASecondListenerUnderACookieInUseIsIgnored) {
  const CQComPtr<TestListener> pFirst = AddListener(7);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  ASSERT_FALSE(Changed());

  const CQComPtr<TestListener> pSecond = AddListener(7);
  EXPECT_TRUE(Changed());
  LONG nCount = 0;
  EXPECT_EQ(dispatcher->GetListenerCount(&nCount), S_OK);
  EXPECT_EQ(nCount, 1);
  EXPECT_EQ(pSecond->Refs(), 1u) << "the discarded entry's reference is given back";

  ASSERT_EQ(Post(2), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pFirst->Numbers(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(pSecond->Count(), 0u);
}

TEST_F(RegistryTest, AnEntryWithoutListenerCountsAndReceivesNothing) {
  ASSERT_EQ(dispatcher->AddListener(nullptr, 1), S_OK);
  const CQComPtr<TestListener> pNotAListener = AddListener(2, {.bAnswersListener = false});
  const CQComPtr<TestListener> pListener = AddListener(3);
  LONG nCount = 0;
  EXPECT_EQ(dispatcher->GetListenerCount(&nCount), S_OK);
  EXPECT_EQ(nCount, 3);

  ASSERT_EQ(Post(5), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{5});
  EXPECT_EQ(pNotAListener->Count(), 0u);
  EXPECT_EQ(pNotAListener->Refs(), 1u) << "nothing of it is held";
  EXPECT_TRUE(event.Lines().empty());
}

TEST_F(RegistryTest, ListenersAreServedInTheOrderOfTheirCookiesReadAsSigned) {
  std::mutex mutex;
  std::vector<ULONG> order;
  const ULONG cookies[] = {5, 0xFFFFFFFF, 1, 0x80000000, 0};
  std::vector<CQComPtr<TestListener>> listeners;
  for (ULONG dwCookie : cookies) {
    listeners.push_back(AddListener(dwCookie, {}, [&, dwCookie](const VARIANT&, EXCEPINFO*, int) {
      const std::lock_guard<std::mutex> hold(mutex);
      order.push_back(dwCookie);
      return S_OK;
    }));
  }
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(order, (std::vector<ULONG>{0x80000000, 0xFFFFFFFF, 0, 1, 5}));
}

TEST_F(RegistryTest, RemovingChangesTheFlagOnlyWhenAnEntryGoes) {
  const CQComPtr<TestListener> pListener = AddListener(1);
  const CQComPtr<TestListener> pOther = AddListener(2);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  ASSERT_FALSE(Changed());

  EXPECT_EQ(dispatcher->RemoveListener(99), S_OK);
  EXPECT_FALSE(Changed());
  EXPECT_EQ(dispatcher->RemoveListener(1), S_OK);
  EXPECT_TRUE(Changed());
  EXPECT_EQ(pListener->Refs(), 1u);
}

TEST_F(RegistryTest, RemoveAllListenersOnAnEmptyRegistryLeavesTheFlag) {
  EXPECT_EQ(dispatcher->RemoveAllListeners(), S_OK);
  EXPECT_FALSE(Changed());

  const CQComPtr<TestListener> pListener = AddListener(1);
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(dispatcher->RemoveAllListeners(), S_OK);
  EXPECT_TRUE(Changed());
  EXPECT_EQ(pListener->Refs(), 1u);
}

TEST_F(RegistryTest, TheWorkerClearsTheFlagWhenItTakesAnEvent) {
  const CQComPtr<TestListener> pListener = AddListener(1);
  EXPECT_TRUE(Changed());
  ASSERT_EQ(Post(1), S_OK);
  ASSERT_TRUE(Flush());
  EXPECT_FALSE(Changed());
}

TEST_F(RegistryTest, AFailedInterfaceQueryIsRaisedAndRegistersNothing) {
  const CQComPtr<TestListener> pBroken =
      TestListener::Create({.bAnswersListener = false, .hrQueryListener = E_UNEXPECTED});

  const HRESULT hr = dispatcher->AddListener(pBroken->Unknown(), 1);

  ASSERT_EQ(hr, E_QEXCEPTION);
  const CQException error = ErrorOf(hr);
  EXPECT_EQ(error.GetHResult(), E_UNEXPECTED);
  CQWString strDescription;
  error.GetDescription(strDescription);
  EXPECT_NE(strDescription.find(_T("qplatform\\kevent\\_keventdispatcher(")), CQWString::npos) << "its frame";
  EXPECT_NE(strDescription.find(_T("_CKEventDispatcher::AddListener")), CQWString::npos);
  LONG nCount = -1;
  EXPECT_EQ(dispatcher->GetListenerCount(&nCount), S_OK);
  EXPECT_EQ(nCount, 0);
  EXPECT_FALSE(Changed());
  EXPECT_EQ(pBroken->Refs(), 1u);
}

TEST_F(RegistryTest, GetListenersWithoutTheItemsLibraryRaisesTheCreationFailure) {
  const CQComPtr<TestListener> pListener = AddListener(1);
  CQComPtr<IKEnum> pEnum;

  const HRESULT hr = dispatcher->GetListeners(pEnum.ReleaseAndGetAddressOf());

  ASSERT_EQ(hr, E_QEXCEPTION);
  EXPECT_FALSE(pEnum);
  const CQException error = ErrorOf(hr);
  EXPECT_EQ(error.GetHResult(), REGDB_E_CLASSNOTREG);
  CQWString strDescription;
  error.GetDescription(strDescription);
  EXPECT_NE(strDescription.find(_T("ProgID:\tKItemsLib::KEnum")), CQWString::npos);
  EXPECT_FALSE(Changed()) << "the snapshot was taken first";
}

TEST_F(RegistryTest, AnEnumerationWithoutItsInterfaceIsRaisedWhateverTheCount) {
  RegisterServer(CLSID_KEnum, BAREITEMS_MODULE_PATH);
  for (int nListeners : {0, 1}) {
    std::vector<CQComPtr<TestListener>> listeners;
    for (int i = 0; i < nListeners; ++i) listeners.push_back(AddListener(static_cast<ULONG>(i)));
    CQComPtr<IKEnum> pEnum;

    const HRESULT hr = dispatcher->GetListeners(pEnum.ReleaseAndGetAddressOf());

    ASSERT_EQ(hr, E_QEXCEPTION) << nListeners << " listeners";
    EXPECT_FALSE(pEnum);
    EXPECT_EQ(ErrorOf(hr).GetHResult(), E_POINTER) << nListeners << " listeners";
  }
}

TEST_F(RegistryTest, NullOutputPointersAnswerEPointer) {
  EXPECT_EQ(dispatcher->GetListenerCount(nullptr), E_POINTER);
  EXPECT_EQ(dispatcher->HasListenerListChanged(nullptr), E_POINTER);
  EXPECT_EQ(dispatcher->GetListeners(nullptr), E_POINTER);
  EXPECT_EQ(dispatcher->GetEventCount(nullptr), E_POINTER);
  EXPECT_EQ(dispatcher->FlushEvents(Omitted(), nullptr), E_POINTER);
  EXPECT_EQ(dispatcher->get_SerializeEvents(nullptr), E_POINTER);
}

TEST_F(RegistryTest, QueryInterfaceAnswersTheDispatcherIDispatchAndISupportErrorInfoOnly) {
  CQComPtr<IDispatch> pDispatch;
  ASSERT_EQ(dispatcher->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(static_cast<IDispatch*>(dispatcher.Get()), pDispatch.Get()) << "one table for both";

  CQComPtr<IUnknown> pControl;
  EXPECT_EQ(dispatcher->QueryInterface(IID_IKEventControl, reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf())),
            E_NOINTERFACE);
  EXPECT_FALSE(pControl);

  CQComPtr<ISupportErrorInfo> pSupport;
  ASSERT_EQ(dispatcher->QueryInterface(IID_ISupportErrorInfo,
                                       reinterpret_cast<void**>(pSupport.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID__IKEventDispatcher), S_OK);
  EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID_IKEventControl), S_FALSE);
}

// An outer object aggregating a dispatcher: it answers IUnknown itself and hands every other
// request to the inner unknown.
class Outer final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (InlineIsEqualGUID(riid, IID_IUnknown)) {
      *ppvObject = this;
      AddRef();
      return S_OK;
    }
    return m_pInner->QueryInterface(riid, ppvObject);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_nRefs; }

  CQComPtr<IUnknown> m_pInner;
  std::atomic<ULONG> m_nRefs{1};
};

TEST_F(RegistryTest, ADispatcherCanBeAggregated) {
  Outer outer;
  ASSERT_EQ(_CKEventDispatcher::_CreatorClass::CreateInstance(
                &outer, IID_IUnknown, reinterpret_cast<void**>(outer.m_pInner.ReleaseAndGetAddressOf())),
            S_OK);
  CQComPtr<_IKEventDispatcher> pInnerDispatcher;
  ASSERT_EQ(outer.QueryInterface(IID__IKEventDispatcher,
                                 reinterpret_cast<void**>(pInnerDispatcher.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(outer.m_nRefs.load(), 2u) << "its interfaces count on the outer object";
  CQComPtr<IUnknown> pIdentity;
  ASSERT_EQ(pInnerDispatcher->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pIdentity.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(pIdentity.Get(), static_cast<IUnknown*>(&outer));
  pIdentity.Reset();

  const CQComPtr<TestListener> pListener = TestListener::Create();
  ASSERT_EQ(pInnerDispatcher->AddListener(pListener->Unknown(), 1), S_OK);
  ASSERT_EQ(pInnerDispatcher->AddEvent(CComVariant(LONG{9})), S_OK);
  VARIANT_BOOL bDone = VARIANT_FALSE;
  ASSERT_EQ(pInnerDispatcher->FlushEvents(CComVariant(LONG{30}), &bDone), S_OK);
  EXPECT_EQ(bDone, VARIANT_TRUE);
  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{9});

  pInnerDispatcher.Reset();
  outer.m_pInner.Reset();  // the last reference of the inner object: its final release
  EXPECT_EQ(pListener->Refs(), 1u);
}

}  // namespace
}  // namespace keventtest
