// The inner event listener as a client has it, created through the registered module: its
// interfaces, its Invoke turning every call into one call on the outer listener or a warning, and
// the outer listener's contract (one reference of its own per event, detaching, throwing).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kevent/dispatch_typeinfo.h"
#include "kitems.h"
#include "module_fixture.h"
#include "qlib/qutilitylib/qvariant.h"

namespace {

using namespace keventmoduletest;

const char kWrongAmount[] = "IKEventListener::OnEvent was called with wrong amount of parameters";
const char kWrongType[] = "IKEventListener::OnEvent was called with wrong parameter VARIANT type";

// An object that answers IDispatch (or, bDispatch false, only IUnknown) and counts its references.
class EventObject final : public IDispatch {
 public:
  static CQComPtr<EventObject> Create(bool bDispatch = true, HRESULT hrQuery = E_NOINTERFACE) {
    return CQComPtr<EventObject>::Attach(new EventObject(bDispatch, hrQuery));
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (InlineIsEqualGUID(riid, IID_IUnknown) || (m_bDispatch && InlineIsEqualGUID(riid, IID_IDispatch))) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return InlineIsEqualGUID(riid, IID_IDispatch) ? m_hrQuery : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --m_nRefs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG Refs() const { return m_nRefs; }

 private:
  EventObject(bool bDispatch, HRESULT hrQuery) : m_bDispatch(bDispatch), m_hrQuery(hrQuery) {}
  const bool m_bDispatch;
  const HRESULT m_hrQuery;
  std::atomic<ULONG> m_nRefs{1};
};

CComVariant Unknown(IUnknown* p) { return CComVariant(p); }

CComVariant Dispatch(IDispatch* p) {
  CComVariant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = p;
  if (p) p->AddRef();
  return v;
}

// One Invoke as the dispatcher makes it, with the member, interface and arguments given (in the
// order IDispatch takes them, last first) and a result slot filled with garbage first.
struct SInvoked {
  HRESULT hr;
  VARIANT result;
};

SInvoked Invoke(IDispatch* pListener, std::vector<CComVariant> args, DISPID dispid = DISPID_IKEventListener_OnEvent,
                REFIID riid = IID_NULL) {
  // Shallow copies: args keeps what they hold.
  std::vector<VARIANTARG> raw(args.begin(), args.end());
  DISPPARAMS params = {raw.empty() ? nullptr : raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
  SInvoked invoked;
  invoked.result.vt = VT_I4;
  invoked.result.lVal = 12345;
  EXCEPINFO excepInfo = {};
  UINT uArgErr = 77;
  invoked.hr = pListener->Invoke(dispid, riid, 0, DISPATCH_METHOD, &params, &invoked.result, &excepInfo, &uArgErr);
  EXPECT_EQ(uArgErr, 77u) << "puArgErr is never written";
  EXPECT_EQ(excepInfo.bstrDescription, nullptr) << "pExcepInfo is never written";
  return invoked;
}

void ExpectOnlyResult(const SInvoked& invoked) {
  EXPECT_EQ(invoked.hr, S_OK);
  EXPECT_EQ(invoked.result.vt, VT_ERROR);
  EXPECT_EQ(invoked.result.scode, 0);
}

// An inner listener created through the module with a recording outer listener attached, and an
// object to send it; all released before the case checks that the module unloads.
class InnerListener : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_TRUE(RegisterServers(WithItems()));
    control = Create<_IKInnerEventListener>(CLSID__KInnerEventListener);
    ASSERT_TRUE(control);
    ASSERT_EQ(control->SetOuterListener(AsOuter(&outer)), S_OK);
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(inner.ReleaseAndGetAddressOf())), S_OK);
  }
  void TearDown() override {
    inner.Reset();
    control.Reset();
    object.Reset();
    outer.Clear();
    ModuleTest::TearDown();
  }
  virtual bool WithItems() const { return true; }

  SInvoked Send(const CComVariant& arg) { return Invoke(inner.Get(), {arg}); }

  RecordingOuter outer;
  CQComPtr<_IKInnerEventListener> control;
  CQComPtr<IDispatch> inner;  // the same object's IKEventListener
  CQComPtr<EventObject> object = EventObject::Create();
};

TEST_F(InnerListener, AnswersItsFourInterfacesAndIUnknownButNotIKEventControl) {
  auto query = [&](REFIID riid) {
    CQComPtr<IUnknown> p;
    const HRESULT hr = inner->QueryInterface(riid, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
    return std::pair{hr, p};
  };
  for (const IID* piid :
       {&DIID_IKEventListener, &IID_IDispatch, &IID__IKInnerEventListener, &IID__IKEventListenerXML,
        &IID_ISupportErrorInfo}) {
    EXPECT_EQ(query(*piid).first, S_OK) << testing::PrintToString(Narrow(Braced(*piid)));
  }
  EXPECT_EQ(query(IID_IDispatch).second.Get(), query(DIID_IKEventListener).second.Get())
      << "IDispatch is IKEventListener's table";
  EXPECT_EQ(query(IID_IUnknown).second.Get(), query(DIID_IKEventListener).second.Get()) << "the identity";
  for (const IID* piid : {&IID_IKEventControl, &IID__IKEventDispatcher, &IID_IClassFactory}) {
    const auto [hr, p] = query(*piid);
    EXPECT_EQ(hr, E_NOINTERFACE) << testing::PrintToString(Narrow(Braced(*piid)));
    EXPECT_FALSE(p);
  }
}

TEST_F(InnerListener, SupportsErrorInfoForItsThreeOwnInterfacesOnly) {
  CQComPtr<ISupportErrorInfo> pSupport;
  ASSERT_EQ(inner->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(pSupport.ReleaseAndGetAddressOf())),
            S_OK);
  for (const IID* piid : {&IID__IKInnerEventListener, &DIID_IKEventListener, &IID__IKEventListenerXML}) {
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(*piid), S_OK) << testing::PrintToString(Narrow(Braced(*piid)));
  }
  for (const IID* piid : {&IID_IDispatch, &IID_IUnknown, &IID__IKEventDispatcher, &IID_IKEventControl}) {
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(*piid), S_FALSE) << testing::PrintToString(Narrow(Braced(*piid)));
  }
}

TEST_F(InnerListener, DescribesIKEventListenerFromTheRegisteredTypeLibrary) {
  keventtest::ExpectTypeInfoOf(inner.Get(), DIID_IKEventListener);
  LPOLESTR names[] = {const_cast<LPOLESTR>(_T("OnEvent"))};
  DISPID dispid = DISPID_UNKNOWN;
  EXPECT_EQ(inner->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK);
  EXPECT_EQ(dispid, 1);
}

// Whatever the member number or interface, a call is OnEvent.
struct SMemberCase {
  const char* what;
  DISPID dispid;
  const IID* piid;
};

void PrintTo(const SMemberCase& c, std::ostream* os) { *os << c.what; }

class InnerListenerMembers : public InnerListener, public testing::WithParamInterface<SMemberCase> {};

TEST_P(InnerListenerMembers, EveryCallWithAnObjectReachesTheOuterListener) {
  ExpectOnlyResult(Invoke(inner.Get(), {Dispatch(object.Get())}, GetParam().dispid, *GetParam().piid));
  ASSERT_EQ(outer.Count(), 1u);
  EXPECT_EQ(outer.Events()[0].Get(), static_cast<IDispatch*>(object.Get()));
  EXPECT_TRUE(Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Members, InnerListenerMembers,
                         testing::Values(SMemberCase{"OnEvent", DISPID_IKEventListener_OnEvent, &IID_NULL},
                                         SMemberCase{"Dispid7", 7, &IID_NULL},
                                         SMemberCase{"AnyInterface", 1, &IID__IKEventDispatcher},
                                         SMemberCase{"AnyMemberAnyInterface", -5, &IID_IKEnum}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(InnerListener, AWrongNumberOfArgumentsIsLoggedAndAnsweredWithSOk) {
  ExpectOnlyResult(Invoke(inner.Get(), {}));
  ExpectOnlyResult(Invoke(inner.Get(), {Dispatch(object.Get()), Dispatch(object.Get())}));
  // No DISPPARAMS at all counts as no arguments.
  VARIANT result;
  result.vt = VT_EMPTY;
  EXPECT_EQ(inner->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_ERROR);
  // Without a result slot nothing is written.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(inner->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);

  EXPECT_EQ(outer.Count(), 0u);
  EXPECT_EQ(Messages(), std::vector<std::string>(4, kWrongAmount));
  for (const SLogged& entry : Logged()) EXPECT_EQ(entry.level, "WARNING");
}

// Arguments that give no event object.
struct SArgumentCase {
  const char* what;
  // pObject: an object that answers IDispatch; *ppSlot: storage that outlives the call.
  std::function<CComVariant(IDispatch* pObject, IDispatch** ppSlot)> make;
};

void PrintTo(const SArgumentCase& c, std::ostream* os) { *os << c.what; }

class InnerListenerArguments : public InnerListener, public testing::WithParamInterface<SArgumentCase> {};

TEST_P(InnerListenerArguments, AnArgumentThatIsNoObjectIsLoggedAndNotPassedOn) {
  const ULONG nRefs = object->Refs();
  {
    IDispatch* pSlot = nullptr;
    ExpectOnlyResult(Send(GetParam().make(object.Get(), &pSlot)));
  }
  EXPECT_EQ(outer.Count(), 0u);
  EXPECT_EQ(Messages(), std::vector<std::string>{kWrongType});
  EXPECT_EQ(object->Refs(), nRefs) << "every reference taken is given back";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, InnerListenerArguments,
    testing::Values(SArgumentCase{"Number", [](IDispatch*, IDispatch**) { return CComVariant(LONG{42}); }},
                    SArgumentCase{"Empty", [](IDispatch*, IDispatch**) { return CComVariant(); }},
                    SArgumentCase{"NullDispatch", [](IDispatch*, IDispatch**) { return Dispatch(nullptr); }},
                    SArgumentCase{"NullUnknown", [](IDispatch*, IDispatch**) { return Unknown(nullptr); }},
                    SArgumentCase{"DispatchByReference",
                                  [](IDispatch* pObject, IDispatch** ppSlot) {
                                    *ppSlot = pObject;
                                    CComVariant v;
                                    v.vt = VT_DISPATCH | VT_BYREF;
                                    v.ppdispVal = ppSlot;
                                    return v;
                                  }},
                    SArgumentCase{"UnknownWithoutIDispatch",
                                  [](IDispatch*, IDispatch**) {
                                    const CQComPtr<EventObject> pBare = EventObject::Create(false);
                                    return Unknown(static_cast<IUnknown*>(pBare.Get()));
                                  }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(InnerListener, AnUnknownThatOffersIDispatchIsPassedOnAsThatIDispatch) {
  ExpectOnlyResult(Send(Unknown(static_cast<IUnknown*>(object.Get()))));
  ASSERT_EQ(outer.Count(), 1u);
  EXPECT_EQ(outer.Events()[0].Get(), static_cast<IDispatch*>(object.Get()));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InnerListener, AFailedQueryOtherThanNoInterfaceIsLoggedWithItsText) {
  const CQComPtr<EventObject> pRefusing = EventObject::Create(false, E_ACCESSDENIED);
  ExpectOnlyResult(Send(Unknown(static_cast<IUnknown*>(pRefusing.Get()))));
  EXPECT_EQ(outer.Count(), 0u);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(std::to_string(static_cast<int>(E_ACCESSDENIED))), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("_CKInnerEventListener::Invoke"), std::string::npos) << messages[0];
}

// The XML text of an item of type Order with one value, made by the items library.
CQWString OrderXML() {
  const CQComPtr<IKItem> pItem = Create<IKItem>(CLSID_KItem);
  if (!pItem) return {};
  EXPECT_EQ(pItem->put_TypeName(CComBSTR(_T("Order"))), S_OK);
  EXPECT_EQ(pItem->put_Value(CComBSTR(_T("Id")), CComVariant(LONG{42})), S_OK);
  BSTR bstrXML = nullptr;
  EXPECT_EQ(pItem->SaveToXML(&bstrXML), S_OK);
  const CQWString xml(bstrXML, SysStringLen(bstrXML));
  SysFreeString(bstrXML);
  return xml;
}

TEST_F(InnerListener, ATextIsLoadedIntoANewItemForTheOuterListener) {
  const CQWString xml = OrderXML();
  ExpectOnlyResult(Send(CComVariant(xml.c_str())));
  ASSERT_EQ(outer.Count(), 1u);
  CQComPtr<IKItem> pItem;
  ASSERT_EQ(outer.Events()[0]->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf())),
            S_OK);
  BSTR bstrBack = nullptr;
  ASSERT_EQ(pItem->SaveToXML(&bstrBack), S_OK);
  EXPECT_EQ(CQWString(bstrBack, SysStringLen(bstrBack)), xml);
  SysFreeString(bstrBack);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InnerListener, ATextThatIsNoItemIsLoggedWithTheItemsError) {
  ExpectOnlyResult(Send(CComVariant(_T("<enum/>"))));
  EXPECT_EQ(outer.Count(), 0u);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("_CKInnerEventListener::Invoke"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0].find(kWrongType), std::string::npos) << messages[0];
}

TEST_F(InnerListener, WithoutAnOuterListenerAnEventIsAcceptedSilently) {
  ASSERT_EQ(control->SetOuterListener(nullptr), S_OK);
  const ULONG nRefs = object->Refs();
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(object->Refs(), nRefs);
  EXPECT_EQ(outer.Count(), 0u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InnerListener, TheOuterListenerOwnsOneReferencePerEvent) {
  const ULONG nRefs = object->Refs();
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  // The recorder holds the two references it was given, and nothing else is left over.
  EXPECT_EQ(outer.Count(), 2u);
  EXPECT_EQ(object->Refs(), nRefs + 2);
}

TEST_F(InnerListener, AfterSetOuterListenerNoEventReachesThePreviousOne) {
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(control->SetOuterListener(nullptr), S_OK);
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(outer.Count(), 1u);

  RecordingOuter second;
  EXPECT_EQ(control->SetOuterListener(AsOuter(&second)), S_OK);
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(control->SetOuterListener(nullptr), S_OK);
  EXPECT_EQ(outer.Count(), 1u);
  EXPECT_EQ(second.Count(), 1u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InnerListener, AnOuterListenerThatThrowsIsLoggedAndReachedAgain) {
  outer.hook = [] { throw std::runtime_error("outer listener failed"); };
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(outer.Count(), 2u);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 4u) << "two lines per failure";
  const std::regex caught(
      R"(Exception caught in _CKInnerEventListener::OnEvent \(qplatform\\kevent\\_kinnereventlistener : \d+\))");
  for (size_t i : {0, 2}) {
    EXPECT_TRUE(std::regex_match(messages[i], caught)) << messages[i];
    EXPECT_NE(messages[i + 1].find("std exception caught: outer listener failed"), std::string::npos)
        << messages[i + 1];
  }
}

TEST_F(InnerListener, AnOuterListenerMayDetachItselfFromItsCallback) {
  outer.hook = [&] { EXPECT_EQ(control->SetOuterListener(nullptr), S_OK); };
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  ExpectOnlyResult(Send(Dispatch(object.Get())));
  EXPECT_EQ(outer.Count(), 1u);
}

TEST_F(InnerListener, SerializeOnEventIsOnAtFirstAndStoresAnyNonZeroAsOn) {
  VARIANT_BOOL b = 0;
  ASSERT_EQ(control->get_SerializeOnEvent(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  using Put = std::pair<VARIANT_BOOL, VARIANT_BOOL>;
  for (const auto& [put, expected] :
       {Put{2, VARIANT_TRUE}, {0, VARIANT_FALSE}, {-1, VARIANT_TRUE}, {1, VARIANT_TRUE}}) {
    ASSERT_EQ(control->put_SerializeOnEvent(put), S_OK);
    ASSERT_EQ(control->get_SerializeOnEvent(&b), S_OK);
    EXPECT_EQ(b, expected) << "after a put of " << put;
  }
  EXPECT_EQ(control->get_SerializeOnEvent(nullptr), E_POINTER);
}

// Without the items library's item class registered, a text cannot become an item.
class InnerListenerWithoutItems : public InnerListener {
 protected:
  bool WithItems() const override { return false; }
};

TEST_F(InnerListenerWithoutItems, ATextIsLoggedWithTheItemClassItCouldNotCreate) {
  ExpectOnlyResult(Send(CComVariant(_T("<item type=\"Order\" ></item>"))));
  EXPECT_EQ(outer.Count(), 0u);
  const std::vector<SLogged> logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, "WARNING");
  const std::string& text = logged[0].message;
  EXPECT_NE(text.find("\tClassID:\t2ab4ed31-c71b-420f-8db9-535d9928c863\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tProgID:\tKItemsLib::KItem\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_CKInnerEventListener::Invoke"), std::string::npos) << text;
}

}  // namespace
