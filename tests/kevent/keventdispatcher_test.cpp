// CKEventDispatcherHelper::DispatchEvent on its own: the form each listener gets, the retry of a
// busy listener, the report of a vanished one and the logging of every other failure, which never
// stops the delivery to the listeners after it.
#include <gtest/gtest.h>

#include <chrono>

#include "dispatcher_fixture.h"
#include "kevent/keventdispatcher.h"
#include "test_item.h"

namespace keventtest {
namespace {

const WCHAR kVanishedLine[] =
    _T("Event dispatcher failed to connect to client. Client no longer available, removing client from listener ")
    _T("list.\n");

class DeliveryTest : public loggingtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_EQ(apartment.hr, S_OK);
  }

  // The entry AddListener would make for the listener.
  static SKListenerEntry EntryOf(TestListener* pListener, ULONG dwCookie) {
    CQComPtr<IKEventListener> pEventListener;
    pListener->QueryInterface(DIID_IKEventListener, reinterpret_cast<void**>(pEventListener.ReleaseAndGetAddressOf()));
    CQComPtr<_IKEventListenerXML> pXML;
    pListener->QueryInterface(IID__IKEventListenerXML, reinterpret_cast<void**>(pXML.ReleaseAndGetAddressOf()));
    return SKListenerEntry(pEventListener, static_cast<bool>(pXML), dwCookie);
  }

  // Delivers a copy of event to the entries; what was dropped.
  static std::vector<SKListenerEntry> Dispatch(std::vector<SKListenerEntry>& entries, const VARIANT& event,
                                               bool bSerialize = false) {
    CQVariant copy;
    EXPECT_EQ(VariantCopy(&copy, &event), S_OK);
    std::vector<SKListenerEntry> dropped;
    CKEventDispatcherHelper::DispatchEvent(entries, std::move(copy), dropped, bSerialize);
    return dropped;
  }

  std::vector<CQWString> Warnings() const {
    std::vector<CQWString> lines;
    for (const loggingtest::Line& line : event.Lines()) {
      if (line.level == QLOG_WARNING) lines.push_back(line.message);
    }
    return lines;
  }
  std::vector<CQWString> DebugLines() const {
    std::vector<CQWString> lines;
    for (const loggingtest::Line& line : event.Lines()) {
      if (line.level == QLOG_DEBUG) lines.push_back(line.message);
    }
    return lines;
  }

  Apartment apartment;
};

bool Contains(const CQWString& text, const CQWString& part) { return text.find(part) != CQWString::npos; }

// Fails with hr every time.
TestListener::Hook Failing(HRESULT hr) {
  return [hr](const VARIANT&, EXCEPINFO*, int) { return hr; };
}

// Fails with hr the first nTimes calls, then succeeds.
TestListener::Hook FailingFor(int nTimes, HRESULT hr) {
  return [=](const VARIANT&, EXCEPINFO*, int nCall) { return nCall <= nTimes ? hr : S_OK; };
}

// Fills in the exception information as an IDispatch implementation does, and answers
// DISP_E_EXCEPTION.
TestListener::Hook Throwing(SCODE scode, LPCWSTR pszDescription,
                            HRESULT(STDMETHODCALLTYPE* pfnFillIn)(EXCEPINFO*) = nullptr) {
  return [=](const VARIANT&, EXCEPINFO* pExcepInfo, int) {
    pExcepInfo->scode = scode;
    pExcepInfo->bstrSource = SysAllocString(_T("Test.Listener"));
    pExcepInfo->bstrDescription = SysAllocString(pszDescription);
    pExcepInfo->bstrHelpFile = SysAllocString(_T("listener.hlp"));
    pExcepInfo->pfnDeferredFillIn = pfnFillIn;
    return DISP_E_EXCEPTION;
  };
}

HRESULT STDMETHODCALLTYPE FillInServerUnavailable(EXCEPINFO* pExcepInfo) {
  pExcepInfo->scode = kServerUnavailable;
  return S_OK;
}

enum class EventKind { kNumber, kEmpty, kItem, kObjectWithoutItem };

TEST_F(DeliveryTest, EveryEventButTextReachesEachListenerAsPostedExceptAnItemAsXMLWhenAsked) {
  const CQComPtr<TestItem> pItem = TestItem::Create(_T("<item type=\"t\"/>"), _T("t"));
  const CQComPtr<TestItem> pNotItem = TestItem::Create(_T("<not/>"), _T("not"), {.bAnswersItem = false});
  for (EventKind kind : {EventKind::kNumber, EventKind::kEmpty, EventKind::kItem, EventKind::kObjectWithoutItem}) {
    for (bool bSerialize : {false, true}) {
      CComVariant posted;
      if (kind == EventKind::kNumber) posted = CComVariant(LONG{42});
      if (kind == EventKind::kItem) posted = CComVariant(static_cast<IUnknown*>(pItem.Get()));
      if (kind == EventKind::kObjectWithoutItem) posted = CComVariant(static_cast<IUnknown*>(pNotItem.Get()));
      const CQComPtr<TestListener> pPlain = TestListener::Create();
      const CQComPtr<TestListener> pWantsXML = TestListener::Create({.bWantsXML = true});
      std::vector<SKListenerEntry> entries = {EntryOf(pPlain.Get(), 1), EntryOf(pWantsXML.Get(), 2)};

      EXPECT_TRUE(Dispatch(entries, posted, bSerialize).empty());

      const int nCase = static_cast<int>(kind) * 2 + bSerialize;
      for (TestListener* pListener : {pPlain.Get(), pWantsXML.Get()}) {
        ASSERT_EQ(pListener->Count(), 1u) << "case " << nCase;
        const CComVariant received = pListener->Events()[0];
        if (kind == EventKind::kItem && bSerialize && pListener == pWantsXML.Get()) {
          ASSERT_EQ(received.vt, VT_BSTR) << "case " << nCase;
          EXPECT_EQ(CQWString(received.bstrVal), _T("<item type=\"t\"/>")) << "case " << nCase;
        } else {
          ASSERT_EQ(received.vt, posted.vt) << "case " << nCase;
          if (kind == EventKind::kNumber) {
            EXPECT_EQ(received.lVal, 42) << "case " << nCase;
          }
          if (posted.vt == VT_UNKNOWN) {
            EXPECT_EQ(received.punkVal, posted.punkVal) << "the same object";
          }
        }
      }
    }
  }
  EXPECT_TRUE(event.Lines().empty());
  EXPECT_EQ(pItem->Refs(), 1u);
}

TEST_F(DeliveryTest, ATextWithoutAnItemsLibraryFailsEachListenerThatShouldGetAnItem) {
  // No items library is registered in this state root.
  const CComVariant text(_T("<item/>"));
  for (bool bSerialize : {false, true}) {
    const CQComPtr<TestListener> pPlain = TestListener::Create();
    const CQComPtr<TestListener> pWantsXML = TestListener::Create({.bWantsXML = true});
    const CQComPtr<TestListener> pLast = TestListener::Create();
    std::vector<SKListenerEntry> entries = {EntryOf(pPlain.Get(), 1), EntryOf(pWantsXML.Get(), 2),
                                            EntryOf(pLast.Get(), 3)};
    const size_t nLinesBefore = Warnings().size();

    EXPECT_TRUE(Dispatch(entries, text, bSerialize).empty());

    EXPECT_EQ(pPlain->Count(), 0u);
    EXPECT_EQ(pLast->Count(), 0u);
    // Only a listener that wants XML takes the text itself, and only with serialize set.
    ASSERT_EQ(pWantsXML->Count(), bSerialize ? 1u : 0u);
    if (bSerialize) {
      EXPECT_EQ(CQWString(pWantsXML->Events()[0].bstrVal), _T("<item/>"));
    }
    const std::vector<CQWString> lines = Warnings();
    ASSERT_EQ(lines.size() - nLinesBefore, bSerialize ? 2u : 3u);
    for (size_t i = nLinesBefore; i < lines.size(); ++i) {
      EXPECT_TRUE(Contains(lines[i], _T("-2147221164"))) << "class not registered";
      EXPECT_TRUE(Contains(lines[i], _T("KItemsLib::KItem")));
      EXPECT_TRUE(Contains(lines[i], _T("2ab4ed31-c71b-420f-8db9-535d9928c863")));
    }
  }
}

TEST_F(DeliveryTest, AnItemClassWithoutTheItemInterfaceFailsWithEPointer) {
  RegisterServer(CLSID_KItem, BAREITEMS_MODULE_PATH);
  const CQComPtr<TestListener> pListener = TestListener::Create();
  std::vector<SKListenerEntry> entries = {EntryOf(pListener.Get(), 1)};

  Dispatch(entries, CComVariant(_T("<item/>")));

  EXPECT_EQ(pListener->Count(), 0u);
  const std::vector<CQWString> lines = Warnings();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Contains(lines[0], _T("errorcode:\t-2147467261"))) << "E_POINTER";
}

TEST_F(DeliveryTest, AnEntryWithoutListenerIsSkippedWithoutALine) {
  const CQComPtr<TestListener> pListener = TestListener::Create();
  std::vector<SKListenerEntry> entries = {SKListenerEntry({}, false, 1), EntryOf(pListener.Get(), 2)};

  EXPECT_TRUE(Dispatch(entries, CComVariant(LONG{7})).empty());

  EXPECT_EQ(pListener->Numbers(), std::vector<LONG>{7});
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(event.Lines().empty());
}

TEST_F(DeliveryTest, AVanishedListenerInTheMiddleIsDroppedAndTheOthersServed) {
  const CQComPtr<TestListener> pFirst = TestListener::Create();
  const CQComPtr<TestListener> pVanished = TestListener::Create({}, Failing(kServerUnavailable));
  const CQComPtr<TestListener> pThird = TestListener::Create();
  std::vector<SKListenerEntry> entries = {EntryOf(pFirst.Get(), 1), EntryOf(pVanished.Get(), 2),
                                          EntryOf(pThird.Get(), 3)};

  const std::vector<SKListenerEntry> dropped = Dispatch(entries, CComVariant(LONG{7}));

  EXPECT_EQ(pFirst->Numbers(), std::vector<LONG>{7});
  EXPECT_EQ(pThird->Numbers(), std::vector<LONG>{7});
  EXPECT_EQ(pVanished->Count(), 1u) << "not tried again";
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].m_dwCookie, 2u);
  EXPECT_EQ(static_cast<IUnknown*>(dropped[0].m_pListener.Get()), pVanished->Unknown());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].m_dwCookie, 1u);
  EXPECT_EQ(entries[1].m_dwCookie, 3u);
  EXPECT_EQ(Warnings(), std::vector<CQWString>{kVanishedLine});
}

TEST_F(DeliveryTest, ABusyListenerIsAttempted21TimesWithTwoLines) {
  const CQComPtr<TestListener> pBusy = TestListener::Create({}, Failing(RPC_E_SERVERCALL_RETRYLATER));
  const CQComPtr<TestListener> pNext = TestListener::Create();
  std::vector<SKListenerEntry> entries = {EntryOf(pBusy.Get(), 1), EntryOf(pNext.Get(), 2)};

  const auto elapsed = Timed([&] { EXPECT_TRUE(Dispatch(entries, CComVariant(LONG{7})).empty()); });

  EXPECT_EQ(pBusy->Count(), 21u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(200)) << "20 pauses of 10 ms";
  EXPECT_EQ(pNext->Numbers(), std::vector<LONG>{7});
  const std::vector<CQWString> lines = Warnings();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Contains(lines[0], _T("errorcode:\t-2147417846"))) << "RPC_E_SERVERCALL_RETRYLATER";
  EXPECT_EQ(lines[1], _T("Event listener timeout.\n"));
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(DeliveryTest, OnlyTheFirstFailureOfAListenerIsLogged) {
  struct Case {
    TestListener::Hook hook;
    size_t nCalls;
    size_t nLines;
  };
  const Case cases[] = {
      {FailingFor(2, RPC_E_SERVERCALL_RETRYLATER), 3, 1},  // busy twice, then served
      {[](const VARIANT&, EXCEPINFO*, int nCall) { return nCall == 1 ? RPC_E_SERVERCALL_RETRYLATER : E_FAIL; }, 2,
       1},                                                  // busy, then failed: given up at once
      {Failing(E_FAIL), 1, 1},
  };
  for (const Case& c : cases) {
    const CQComPtr<TestListener> pListener = TestListener::Create({}, c.hook);
    std::vector<SKListenerEntry> entries = {EntryOf(pListener.Get(), 1)};
    const size_t nBefore = Warnings().size();

    Dispatch(entries, CComVariant(LONG{7}));

    EXPECT_EQ(pListener->Count(), c.nCalls);
    EXPECT_EQ(Warnings().size() - nBefore, c.nLines) << "after " << c.nCalls << " calls";
  }
}

TEST_F(DeliveryTest, AFailedListenerLogsItsErrorAndWithDebuggingTheEventsItem) {
  SetDword(_T("EventLogLevel"), QLOG_DEBUG);
  const CQComPtr<TestItem> pItem = TestItem::Create(_T("<item/>"), _T("the item's text"));
  const CQComPtr<TestListener> pFailing = TestListener::Create({}, Failing(E_FAIL));
  const CQComPtr<TestListener> pNext = TestListener::Create();
  std::vector<SKListenerEntry> entries = {EntryOf(pFailing.Get(), 1), EntryOf(pNext.Get(), 2)};

  Dispatch(entries, CComVariant(static_cast<IUnknown*>(pItem.Get())));

  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_TRUE(Contains(Warnings()[0], _T("errorcode:\t-2147467259"))) << "E_FAIL";
  EXPECT_EQ(DebugLines(), std::vector<CQWString>{_T("Client error occured while sending event\nthe item's text\n")});
  EXPECT_EQ(pItem->LastFormatScode(), DISP_E_PARAMNOTFOUND) << "the format is passed omitted";
  EXPECT_EQ(pNext->Count(), 1u);
}

TEST_F(DeliveryTest, TheDebugLineIsLeftOutWithoutAnItemThatGivesItsText) {
  SetDword(_T("EventLogLevel"), QLOG_DEBUG);
  const CQComPtr<TestItem> pSilent = TestItem::Create(_T("<item/>"), _T("text"), {.hrToString = E_UNEXPECTED});
  const CComVariant events[] = {CComVariant(LONG{7}), CComVariant(static_cast<IUnknown*>(pSilent.Get()))};
  for (const CComVariant& e : events) {
    const CQComPtr<TestListener> pFailing = TestListener::Create({}, Failing(E_FAIL));
    std::vector<SKListenerEntry> entries = {EntryOf(pFailing.Get(), 1)};
    Dispatch(entries, e);
  }
  EXPECT_EQ(Warnings().size(), 2u);
  EXPECT_TRUE(DebugLines().empty());
}

TEST_F(DeliveryTest, AListenersExceptionInformationDecidesTheFailure) {
  struct Case {
    const char* what;
    TestListener::Hook hook;
    bool bDropped;
    LPCWSTR pszInLine;  // in the text-form line when not dropped
  };
  CQWString strRemoteXML;
  CQException(_T("the server went away"), static_cast<int>(kServerUnavailable), _T("remote\\file"), 12,
              _T("Remote::Call"))
      .GetXML(strRemoteXML);
  const Case cases[] = {
      {"scode 0 means DISP_E_EXCEPTION", Throwing(0, _T("it broke")), false, _T("errorcode:\t-2147352567")},
      {"the description travels", Throwing(E_FAIL, _T("it broke")), false, _T("it broke")},
      {"a deferred fill-in is called", Throwing(0, _T("later"), FillInServerUnavailable), true, nullptr},
      {"E_QEXCEPTION is rebuilt from its XML", Throwing(E_QEXCEPTION, strRemoteXML.c_str()), true, nullptr},
  };
  for (const Case& c : cases) {
    const CQComPtr<TestListener> pListener = TestListener::Create({}, c.hook);
    std::vector<SKListenerEntry> entries = {EntryOf(pListener.Get(), 1)};
    const size_t nBefore = Warnings().size();

    const std::vector<SKListenerEntry> dropped = Dispatch(entries, CComVariant(LONG{7}));

    EXPECT_EQ(dropped.size(), c.bDropped ? 1u : 0u) << c.what;
    const std::vector<CQWString> lines = Warnings();
    ASSERT_EQ(lines.size(), nBefore + 1) << c.what;
    if (c.bDropped) {
      EXPECT_EQ(lines.back(), kVanishedLine) << c.what;
    } else {
      EXPECT_TRUE(Contains(lines.back(), c.pszInLine)) << c.what;
    }
  }
}

}  // namespace
}  // namespace keventtest
