// The registered module's client, run by kitems_module_test as a process of its own after
// qregsvr registered the module into the test's state root, and by the win32 stage under wine
// after the platform's regsvr32 registered the DLL:
//   kitems_client MODULE [gtest flags]
// It knows the library only by its contract and the registry: it creates the classes by ProgID
// and CLSID, calls them through their interfaces and, separately, through IDispatch alone (names
// resolved by the registered type library), and after each case expects every object gone and
// the module unloaded by CoFreeUnusedLibrariesEx(0, 0). Exits 0 when every case passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "kitems_contract_support.h"
#include "qcompat/kernel/kernel.h"

namespace {

using namespace kitemstest;

CQWString g_modulePath;

// A VT_I4 argument. The class framework's CComVariant has no int constructor, and LONG is long on
// the platform but int here, so a bare literal is ambiguous on one of the two.
CComVariant Long(LONG n) { return CComVariant(n); }

// Each case runs in the multithreaded apartment and ends with the module unloaded: nothing of it
// may be alive once the case's objects are gone.
class Client : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(GetModuleHandleW(g_modulePath.c_str()), nullptr) << "loaded before the case";
  }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(GetModuleHandleW(g_modulePath.c_str()), nullptr) << "still loaded after the last release";
    CoUninitialize();
  }
};

template <class I>
CComPtr<I> Create(LPCOLESTR pszProgID, REFCLSID expected) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(pszProgID, &clsid), S_OK);
  EXPECT_TRUE(InlineIsEqualGUID(clsid, expected));
  CComPtr<I> object;
  EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  return object;
}

// An item with one value of every kind, a nested item and a nested enumeration that holds an
// item and a plain value, all through the item's interface.
CComPtr<IKItem> RichItem() {
  CComPtr<IKItem> item = Create<IKItem>(_T("KItemsLib.KItem"), CLSID_KItem);
  if (!item) return item;
  EXPECT_EQ(item->put_TypeName(CComBSTR(_T("Order"))), S_OK);
  for (const SKNamed& named : EveryKindOfValue()) Set(item, named.pszName, named.value);
  CComPtr<IKItem> customer = Create<IKItem>(_T("KItemsLib.KItem.1"), CLSID_KItem);
  Set(customer, _T("Name"), CComVariant(_T("Ann")));
  CComPtr<IKEnum> lines = Create<IKEnum>(_T("KItemsLib.KEnum"), CLSID_KEnum);
  EXPECT_EQ(lines->Add(Object(customer), Omitted()), S_OK);
  EXPECT_EQ(lines->Add(CComVariant(2.5), Omitted()), S_OK);
  Set(item, _T("Customer"), Object(customer));
  Set(item, _T("Lines"), Object(lines));
  return item;
}

TEST_F(Client, RoundTripKeepsEveryValueWithItsType) {
  const CComPtr<IKItem> item = RichItem();
  ASSERT_TRUE(item);
  const CQWString xml = SaveOf(item.p);
  const CComPtr<IKItem> back = Create<IKItem>(_T("KItemsLib.KItem"), CLSID_KItem);
  ASSERT_EQ(Load(back.p, xml), S_OK) << testing::PrintToString(FailureOf(E_QEXCEPTION).strDescription);
  EXPECT_EQ(SaveOf(back.p), xml);
  for (const SKNamed& named : EveryKindOfValue()) {
    EXPECT_TRUE(SameValue(Get(back, named.pszName), named.value)) << testing::PrintToString(CQWString(named.pszName));
  }
  const CComVariant lines = Get(back, _T("Lines"));
  ASSERT_EQ(lines.vt, VT_DISPATCH);
  EXPECT_TRUE(SameValue(lines, Get(item, _T("Lines"))));
  const CQWString text = TextFormOf(back.p);
  EXPECT_EQ(text.rfind(_T("Order{Empty=Empty, Null=Null, I1=-128, I2=-32768,"), 0), 0u) << testing::PrintToString(text);
  EXPECT_NE(text.find(_T(", ... (20 more)}")), CQWString::npos) << testing::PrintToString(text);
}

TEST_F(Client, FailureCarriesTheErrorInformationOutOfTheModule) {
  const CComPtr<IKItem> item = Create<IKItem>(_T("KItemsLib.KItem"), CLSID_KItem);
  CComQIPtr<ISupportErrorInfo> support(item.p);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKObject), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKItem), S_OK);

  const HRESULT hr = Load(item.p, _T("<item>\n  <i4 name=\"Id\">forty-two</i4>\n</item>"));
  ASSERT_EQ(hr, E_QEXCEPTION);
  IErrorInfo* pInfo = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
  BSTR source = nullptr;
  pInfo->GetSource(&source);
  EXPECT_EQ(Take(source), _T("KItemsLib.KItem.1"));
  GUID guid = GUID_NULL;
  pInfo->GetGUID(&guid);
  EXPECT_TRUE(InlineIsEqualGUID(guid, IID_IKObject));
  SKFailure failure = FailureIn(CQException(hr, pInfo));
  pInfo->Release();
  EXPECT_EQ(
      failure.strDescription,
      _T("Line 2, column 3 of the XML text: <i4 name=\"Id\"> holds \"forty-two\", which is not a whole number from ")
      _T("-2147483648 to 2147483647."));
  EXPECT_EQ(failure.values[_T("Line")], _T("2"));
}

// IDispatch alone, as a script client holds these objects.
class Late {
 public:
  explicit Late(IDispatch* p) : m_p(p) {}

  DISPID Id(LPCOLESTR pszName) const {
    LPOLESTR name = const_cast<LPOLESTR>(pszName);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(m_p->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK)
        << testing::PrintToString(CQWString(pszName));
    return id;
  }
  // The call's result; args in their natural order (the last one is the value a put assigns).
  HRESULT Call(DISPID id, WORD wFlags, std::vector<CComVariant> args, CComVariant* pResult = nullptr,
               EXCEPINFO* pExcepInfo = nullptr) const {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool bPut = wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params = {reversed.data(), bPut ? &put : nullptr, static_cast<UINT>(reversed.size()), bPut ? 1u : 0u};
    CComVariant result;
    UINT argErr = 0;
    const HRESULT hr = m_p->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, &result, pExcepInfo, &argErr);
    if (pResult) *pResult = result;
    return hr;
  }
  CComVariant Get(DISPID id, std::vector<CComVariant> args = {}) const {
    CComVariant result;
    EXPECT_EQ(Call(id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), &result), S_OK);
    return result;
  }
  CQWString Save() const {
    const CComVariant xml = Get(Id(_T("SaveToXML")));
    EXPECT_EQ(xml.vt, VT_BSTR);
    return Text(xml.bstrVal);
  }

 private:
  IDispatch* m_p;
};

CComPtr<IDispatch> CreateDispatch(LPCOLESTR pszProgID) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(pszProgID, &clsid), S_OK);
  CComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  return object;
}

TEST_F(Client, RoundTripThroughTheRegisteredTypeLibrary) {
  const CComPtr<IDispatch> item = CreateDispatch(_T("KItemsLib.KItem"));
  const Late late(item);
  const DISPID value = late.Id(_T("Value"));
  EXPECT_EQ(value, DISPID_IKItem_Value);
  EXPECT_EQ(late.Id(_T("savetoxml")), DISPID_IKObject_SaveToXML) << "names match without regard to case";
  ASSERT_EQ(late.Call(late.Id(_T("TypeName")), DISPATCH_PROPERTYPUT, {CComVariant(_T("Order"))}), S_OK);
  for (const SKNamed& named : EveryKindOfValue())
    ASSERT_EQ(late.Call(value, DISPATCH_PROPERTYPUT, {CComVariant(named.pszName), named.value}), S_OK);

  const CComPtr<IDispatch> lines = CreateDispatch(_T("KItemsLib.KEnum"));
  const CComPtr<IDispatch> line = CreateDispatch(_T("KItemsLib.KItem"));
  ASSERT_EQ(Late(line).Call(value, DISPATCH_PROPERTYPUT, {CComVariant(_T("Qty")), Long(3)}), S_OK);
  ASSERT_EQ(Late(lines).Call(Late(lines).Id(_T("Add")), DISPATCH_METHOD, {Object(line)}), S_OK);  // before: omitted
  // An object is assigned as script's Set does.
  ASSERT_EQ(late.Call(value, DISPATCH_PROPERTYPUTREF, {CComVariant(_T("Lines")), Object(lines)}), S_OK);

  const CQWString xml = late.Save();
  const CComPtr<IDispatch> back = CreateDispatch(_T("KItemsLib.KItem"));
  const Late lateBack(back);
  ASSERT_EQ(lateBack.Call(lateBack.Id(_T("LoadFromXML")), DISPATCH_METHOD, {CComVariant(xml.c_str())}), S_OK);
  EXPECT_EQ(lateBack.Save(), xml);
  for (const SKNamed& named : EveryKindOfValue()) {
    EXPECT_TRUE(SameValue(lateBack.Get(value, {CComVariant(named.pszName)}), named.value))
        << testing::PrintToString(CQWString(named.pszName));
  }
  const CComVariant linesBack = lateBack.Get(value, {CComVariant(_T("LINES"))});
  ASSERT_EQ(linesBack.vt, VT_DISPATCH);
  EXPECT_EQ(Late(linesBack.pdispVal).Save(), Late(lines).Save());
  const CComVariant text = lateBack.Get(lateBack.Id(_T("ToString")));  // the format left out
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Text(text.bstrVal).rfind(_T("Order{Empty=Empty, Null=Null, I1=-128,"), 0), 0u)
      << testing::PrintToString(Text(text.bstrVal));
}

TEST_F(Client, EnumerationAddsCountsIndexesAndWalksForEach) {
  const CComPtr<IDispatch> entries = CreateDispatch(_T("KItemsLib.KEnum"));
  const Late late(entries);
  const DISPID add = late.Id(_T("Add"));
  ASSERT_EQ(late.Call(add, DISPATCH_METHOD, {CComVariant(_T("b"))}), S_OK);
  ASSERT_EQ(late.Call(add, DISPATCH_METHOD, {CComVariant(_T("c"))}), S_OK);
  ASSERT_EQ(late.Call(add, DISPATCH_METHOD, {CComVariant(_T("a")), Long(0)}), S_OK);  // before the first
  EXPECT_EQ(late.Get(late.Id(_T("Count"))).lVal, 3);
  EXPECT_EQ(Text(late.Get(late.Id(_T("Item")), {Long(1)}).bstrVal), _T("b"));
  EXPECT_EQ(Text(late.Get(DISPID_VALUE, {Long(2)}).bstrVal), _T("c")) << "Item is the default member";

  EXPECT_EQ(late.Id(_T("_NewEnum")), DISPID_NEWENUM);
  const CComVariant enumerator = late.Get(DISPID_NEWENUM);
  ASSERT_EQ(enumerator.vt, VT_UNKNOWN);
  CComQIPtr<IEnumVARIANT> walk(enumerator.punkVal);
  ASSERT_TRUE(walk);
  CQWString seen;
  for (;;) {
    CComVariant entry;
    ULONG fetched = 0;
    if (walk->Next(1, &entry, &fetched) != S_OK) break;
    ASSERT_EQ(entry.vt, VT_BSTR);
    seen += Text(entry.bstrVal);
  }
  EXPECT_EQ(seen, _T("abc"));
}

TEST_F(Client, FailureBecomesAnExceptionWithTheErrorInformation) {
  const CComPtr<IDispatch> entries = CreateDispatch(_T("KItemsLib.KEnum"));
  const Late late(entries);
  EXCEPINFO excep{};
  CComVariant result;
  ASSERT_EQ(late.Call(late.Id(_T("Item")), DISPATCH_PROPERTYGET, {Long(7)}, &result, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_QEXCEPTION);
  EXPECT_EQ(Take(excep.bstrSource), _T("KItemsLib.KEnum.1"));
  CQException exception;
  exception.SetXML(Text(excep.bstrDescription));
  EXPECT_EQ(FailureIn(exception).strDescription,
            _T("There is no position 7 in the enumeration: it holds no entries, and no position is valid."));
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
}

// The module's own answer, asked directly of a copy loaded here: S_FALSE while an object, a class
// object beyond the module's own reference, or a server lock is alive; S_OK once all are gone.
TEST_F(Client, CanUnloadOnlyWhenNothingOfItIsAlive) {
  const HMODULE module = LoadLibraryW(g_modulePath.c_str());
  ASSERT_NE(module, nullptr);
  using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  const auto canUnload =
      reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  const auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_TRUE(canUnload && getClassObject);
  EXPECT_EQ(canUnload(), S_OK);
  {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_KItem, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a class object held";
    CComPtr<IKItem> item;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKItem, reinterpret_cast<void**>(&item)), S_OK);
    factory.Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "an item alive";
    // Objects the item makes for itself count too: the nested ones a load builds.
    ASSERT_EQ(Load(item.p, _T("<item><enum name=\"e\"><item/></enum></item>")), S_OK);
    CComVariant nested = Get(item, _T("e"));
    item.Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "a nested enumeration alive";
    CComQIPtr<IKEnum> entries(nested.pdispVal);
    nested.Clear();
    CComPtr<IUnknown> enumerator;
    ASSERT_EQ(entries->get__NewEnum(&enumerator), S_OK);
    entries.Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "an enumerator alive";
    enumerator.Release();
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(getClassObject(CLSID_KEnum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "a server lock";
    ASSERT_EQ(getClassObject(CLSID_KEnum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  }
  EXPECT_EQ(canUnload(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
}

// What is left of the arguments once GoogleTest took its flags: the module's path alone.
int RunClient(int argc, CQWString modulePath) {
  if (argc != 2) {
    std::fputs("usage: kitems_client MODULE [gtest flags]\n", stderr);
    return 2;
  }
  g_modulePath = std::move(modulePath);
  return RUN_ALL_TESTS();
}

#ifndef _WIN32
CQWString Widen(const char* psz) {
  const int cch = MultiByteToWideChar(CP_UTF8, 0, psz, -1, nullptr, 0);
  CQWString text(static_cast<size_t>(cch > 0 ? cch : 1), 0);
  MultiByteToWideChar(CP_UTF8, 0, psz, -1, text.data(), cch);
  text.resize(text.size() - 1);
  return text;
}
#endif

}  // namespace

// The entry point is the platform's: wide arguments on Windows (the build enters at wmain), UTF-8
// ones here.
#ifdef _WIN32
int wmain(int argc, WCHAR** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunClient(argc, argc == 2 ? CQWString(argv[1]) : CQWString());
}
#else
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunClient(argc, argc == 2 ? Widen(argv[1]) : CQWString());
}
#endif
