// A client of the component in a process of its own, run by keventmodule_process_test with the
// test's state root (the items library already registered there): it registers libkevent.so
// through its DllRegisterServer, creates both classes by ProgID, sends events through a
// dispatcher to an inner listener's outer client object, releases everything, sees
// DllCanUnloadNow answer S_OK once the runtime has given back the class objects it caches and the
// module unloaded, and unregisters it. Exits 0 when every
// step passed.
#include <gtest/gtest.h>

#include "kitems.h"
#include "module_fixture.h"
#include "qcompat/kernel/library.h"

namespace {

using namespace keventmoduletest;

typedef HRESULT(STDAPICALLTYPE EntryFn)();

template <class I>
CQComPtr<I> CreateByProgID(LPCOLESTR pszProgID, REFCLSID expected) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(pszProgID, &clsid), S_OK) << Narrow(pszProgID);
  EXPECT_TRUE(InlineIsEqualGUID(clsid, expected)) << Narrow(pszProgID);
  return Create<I>(clsid);
}

CQWString XMLOf(IUnknown* pObject) {
  CQComPtr<IKItem> pItem;
  if (FAILED(pObject->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf())))) {
    return _T("(no item)");
  }
  BSTR bstrXML = nullptr;
  EXPECT_EQ(pItem->SaveToXML(&bstrXML), S_OK);
  const CQWString xml(bstrXML, SysStringLen(bstrXML));
  SysFreeString(bstrXML);
  return xml;
}

}  // namespace

TEST(Client, RegistersCreatesByProgIDDeliversAndUnregisters) {
  ASSERT_EQ(CallEntry(ModulePath(), "DllRegisterServer"), S_OK);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    RecordingOuter outer;
    const CQComPtr<_IKEventDispatcher> pDispatcher =
        CreateByProgID<_IKEventDispatcher>(_T("KEvent._KEventDispatcher"), CLSID__KEventDispatcher);
    const CQComPtr<_IKInnerEventListener> pInner =
        CreateByProgID<_IKInnerEventListener>(_T("KEvent._KInnerEventListener.1"), CLSID__KInnerEventListener);
    ASSERT_TRUE(pDispatcher && pInner);
    EXPECT_TRUE(CreateByProgID<IUnknown>(_T("KEvent._KEventDispatcher.1"), CLSID__KEventDispatcher));
    EXPECT_TRUE(CreateByProgID<IUnknown>(_T("KEvent._KInnerEventListener"), CLSID__KInnerEventListener));
    ASSERT_EQ(pInner->SetOuterListener(AsOuter(&outer)), S_OK);
    ASSERT_EQ(pDispatcher->AddListener(pInner.Get(), 7), S_OK);

    const CQComPtr<IKItem> pItem = CreateByProgID<IKItem>(_T("KItemsLib.KItem"), CLSID_KItem);
    ASSERT_TRUE(pItem);
    ASSERT_EQ(pItem->put_TypeName(CComBSTR(_T("Order"))), S_OK);
    ASSERT_EQ(pItem->put_Value(CComBSTR(_T("Id")), CComVariant(LONG{42})), S_OK);
    const CQWString xml = XMLOf(pItem.Get());
    // An item, its XML text and a number, once as posted and once serialized: the inner listener
    // gets the text as text then and loads it into an item of its own; the numbers reach nobody.
    for (const VARIANT_BOOL bSerialize : {VARIANT_FALSE, VARIANT_TRUE}) {
      ASSERT_EQ(pDispatcher->put_SerializeEvents(bSerialize), S_OK);
      ASSERT_EQ(pDispatcher->AddEvent(CComVariant(static_cast<IUnknown*>(pItem.Get()))), S_OK);
      ASSERT_EQ(pDispatcher->AddEvent(CComVariant(xml.c_str())), S_OK);
      ASSERT_EQ(pDispatcher->AddEvent(CComVariant(LONG{7})), S_OK);
      VARIANT_BOOL bFlushed = VARIANT_FALSE;
      ASSERT_EQ(pDispatcher->FlushEvents(CComVariant(LONG{60}), &bFlushed), S_OK);
      EXPECT_EQ(bFlushed, VARIANT_TRUE);
    }
    const std::vector<CQComPtr<IDispatch>> events = outer.Events();
    ASSERT_EQ(events.size(), 4u);
    for (const CQComPtr<IDispatch>& pEvent : events) EXPECT_EQ(XMLOf(pEvent.Get()), xml);
    EXPECT_EQ(events[0].Get(), static_cast<IDispatch*>(pItem.Get())) << "the item as posted";
    EXPECT_NE(events[2].Get(), static_cast<IDispatch*>(pItem.Get())) << "serialized: an item of its own";
    EXPECT_EQ(pInner->SetOuterListener(nullptr), S_OK);
  }
  const CQWString module = Widen(ModulePath());
  const HMODULE hModule = GetModuleHandleW(module.c_str());
  ASSERT_NE(hModule, nullptr) << "loaded until the runtime lets it go";
  auto* pfnCanUnloadNow =
      reinterpret_cast<EntryFn*>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllCanUnloadNow")));
  ASSERT_NE(pfnCanUnloadNow, nullptr);
  EXPECT_EQ(pfnCanUnloadNow(), S_FALSE) << "the runtime still holds the class objects it cached";
  // Gives back the cached class objects; with the default delay the module stays loaded.
  CoFreeUnusedLibraries();
  ASSERT_EQ(GetModuleHandleW(module.c_str()), hModule);
  EXPECT_EQ(pfnCanUnloadNow(), S_OK);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(ModuleGoneSoon(ModulePath()));
  CoUninitialize();
  EXPECT_EQ(CallEntry(ModulePath(), "DllUnregisterServer"), S_OK);
}
