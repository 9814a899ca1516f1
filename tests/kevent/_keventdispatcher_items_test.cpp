// The dispatcher with an items library registered in the state root: text events reach
// listeners as items loaded from them, item events reach listeners that want XML as their XML
// text, and GetListeners answers an enumeration of the listeners. Every test runs with the echo
// stand-in (fakeitems/) and with the real library, which skips while the build has none (target
// kitems).
#include <gtest/gtest.h>

#include "dispatcher_fixture.h"

namespace keventtest {
namespace {

enum class ItemsLibrary { kEcho, kReal };

class ItemsTest : public DispatcherTest, public ::testing::WithParamInterface<ItemsLibrary> {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam() == ItemsLibrary::kReal) {
      SKIP_WITHOUT_ITEMS_LIBRARY();
    } else {
      RegisterServer(CLSID_KItem, ECHOITEMS_MODULE_PATH);
      RegisterServer(CLSID_KEnum, ECHOITEMS_MODULE_PATH);
    }
  }

  // A new item of the library with a type name and one value.
  static CQComPtr<IKItem> NewItem(LPCWSTR pszTypeName, LONG nValue) {
    CQComPtr<IKItem> pItem;
    EXPECT_EQ(CoCreateInstance(CLSID_KItem, nullptr, CLSCTX_INPROC_SERVER, IID_IKItem,
                               reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf())),
              S_OK);
    if (!pItem) return pItem;
    CComBSTR typeName(pszTypeName);
    EXPECT_EQ(pItem->put_TypeName(typeName), S_OK);
    CComBSTR name(_T("value"));
    EXPECT_EQ(pItem->put_Value(name, CComVariant(nValue)), S_OK);
    return pItem;
  }

  static CQWString XMLOf(IKItem* pItem) {
    CComBSTR xml;
    EXPECT_EQ(pItem->SaveToXML(&xml.m_str), S_OK);
    return xml.m_str ? CQWString(xml.m_str) : CQWString();
  }

  static CQWString XMLOf(const VARIANT& event) {
    CQComPtr<IKItem> pItem;
    if (event.vt != VT_DISPATCH || !event.pdispVal ||
        FAILED(event.pdispVal->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf())))) {
      ADD_FAILURE() << "not an item: vt " << event.vt;
      return CQWString();
    }
    return XMLOf(pItem.Get());
  }
};

TEST_P(ItemsTest, ATextEventReachesListenersAsAnItemLoadedFromItUnlessTheyTakeXML) {
  const CQComPtr<IKItem> pSource = NewItem(_T("Order"), 42);
  ASSERT_TRUE(pSource);
  const CQWString strXML = XMLOf(pSource.Get());
  const CQComPtr<TestListener> pPlain = AddListener(1);
  const CQComPtr<TestListener> pWantsXML = AddListener(2, {.bWantsXML = true});

  ASSERT_EQ(Post(CComVariant(strXML.c_str())), S_OK);
  ASSERT_TRUE(Flush());
  ASSERT_EQ(dispatcher->put_SerializeEvents(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Post(CComVariant(strXML.c_str())), S_OK);
  ASSERT_TRUE(Flush());

  const std::vector<CComVariant> plain = pPlain->Events();
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(XMLOf(plain[0]), strXML);
  EXPECT_EQ(XMLOf(plain[1]), strXML);
  EXPECT_NE(plain[0].pdispVal, plain[1].pdispVal) << "a new item for every delivery";
  const std::vector<CComVariant> xml = pWantsXML->Events();
  ASSERT_EQ(xml.size(), 2u);
  EXPECT_EQ(XMLOf(xml[0]), strXML) << "without serialize, an item too";
  ASSERT_EQ(xml[1].vt, VT_BSTR);
  EXPECT_EQ(CQWString(xml[1].bstrVal), strXML);
  EXPECT_TRUE(Lines(QLOG_WARNING).empty());
}

TEST_P(ItemsTest, AnItemEventReachesAListenerThatWantsXMLAsItsXMLText) {
  const CQComPtr<IKItem> pItem = NewItem(_T("Quote"), 7);
  ASSERT_TRUE(pItem);
  const CQComPtr<TestListener> pPlain = AddListener(1);
  const CQComPtr<TestListener> pWantsXML = AddListener(2, {.bWantsXML = true});
  ASSERT_EQ(dispatcher->put_SerializeEvents(VARIANT_TRUE), S_OK);

  ASSERT_EQ(Post(CComVariant(static_cast<IUnknown*>(pItem.Get()))), S_OK);
  ASSERT_TRUE(Flush());

  ASSERT_EQ(pPlain->Count(), 1u);
  EXPECT_EQ(pPlain->Events()[0].punkVal, static_cast<IUnknown*>(pItem.Get())) << "the item as posted";
  ASSERT_EQ(pWantsXML->Count(), 1u);
  ASSERT_EQ(pWantsXML->Events()[0].vt, VT_BSTR);
  EXPECT_EQ(CQWString(pWantsXML->Events()[0].bstrVal), XMLOf(pItem.Get()));
}

TEST_P(ItemsTest, GetListenersEnumeratesTheListenersInCookieOrder) {
  const CQComPtr<TestListener> pFive = AddListener(5);
  const CQComPtr<TestListener> pMinusOne = AddListener(0xFFFFFFFF);
  const CQComPtr<TestListener> pOne = AddListener(1);
  ASSERT_EQ(dispatcher->AddListener(nullptr, 3), S_OK);
  ASSERT_TRUE(Changed());

  CQComPtr<IKEnum> pEnum;
  ASSERT_EQ(dispatcher->GetListeners(pEnum.ReleaseAndGetAddressOf()), S_OK);

  EXPECT_FALSE(Changed());
  LONG nCount = 0;
  ASSERT_EQ(pEnum->get_Count(&nCount), S_OK);
  ASSERT_EQ(nCount, 4);
  IUnknown* expected[] = {pMinusOne->Unknown(), pOne->Unknown(), nullptr, pFive->Unknown()};
  for (LONG i = 0; i < nCount; ++i) {
    CComVariant item;
    ASSERT_EQ(pEnum->get_Item(i, &item), S_OK);
    EXPECT_EQ(item.vt, VT_UNKNOWN) << i;
    EXPECT_EQ(item.punkVal, expected[i]) << i;
  }
}

TEST_P(ItemsTest, GetListenersOnAnEmptyRegistryIsAnEmptyEnumeration) {
  const CQComPtr<TestListener> pListener = AddListener(1);
  ASSERT_EQ(dispatcher->RemoveListener(1), S_OK);
  ASSERT_TRUE(Changed());
  CComVariant result;
  CQComPtr<IDispatch> pDispatch;
  ASSERT_EQ(dispatcher->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf())),
            S_OK);

  ASSERT_EQ(InvokeByName(pDispatch.Get(), _T("GetListeners"), DISPATCH_METHOD, {}, &result), S_OK);

  ASSERT_EQ(result.vt, VT_DISPATCH);
  CQComPtr<IKEnum> pEnum;
  ASSERT_EQ(result.pdispVal->QueryInterface(IID_IKEnum, reinterpret_cast<void**>(pEnum.ReleaseAndGetAddressOf())),
            S_OK);
  LONG nCount = -1;
  ASSERT_EQ(pEnum->get_Count(&nCount), S_OK);
  EXPECT_EQ(nCount, 0);
  EXPECT_FALSE(Changed());
}

TEST_P(ItemsTest, ATextNoItemLoadsFromGivesUpEachListenerThatShouldGetAnItem) {
  const CQComPtr<TestListener> pPlain = AddListener(1);
  const CQComPtr<TestListener> pWantsXML = AddListener(2, {.bWantsXML = true});
  const CQComPtr<TestListener> pAlsoPlain = AddListener(3);
  ASSERT_EQ(dispatcher->put_SerializeEvents(VARIANT_TRUE), S_OK);

  ASSERT_EQ(Post(CComVariant(_T("no XML at all"))), S_OK);
  ASSERT_TRUE(Flush());

  EXPECT_EQ(pPlain->Count(), 0u);
  EXPECT_EQ(pAlsoPlain->Count(), 0u);
  ASSERT_EQ(pWantsXML->Count(), 1u);
  EXPECT_EQ(CQWString(pWantsXML->Events()[0].bstrVal), _T("no XML at all"));
  EXPECT_EQ(Lines(QLOG_WARNING).size(), 2u) << "one line for each listener given up";
}

INSTANTIATE_TEST_SUITE_P(Library, ItemsTest, ::testing::Values(ItemsLibrary::kEcho, ItemsLibrary::kReal),
                         [](const ::testing::TestParamInfo<ItemsLibrary>& info) {
                           return info.param == ItemsLibrary::kEcho ? "Echo" : "Real";
                         });

}  // namespace
}  // namespace keventtest
