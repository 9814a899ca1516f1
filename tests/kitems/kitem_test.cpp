// KItem's members through its interface: names and values, the failures reported by the house
// convention, cycles refused, the slots the event component calls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kitems_test_support.h"
#include "qlib/qutilitylib/qerrorcodes.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

class Item : public testsupport::StateTest {};

ULONG Refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(Item, KeepsATypeNameAndNamedValuesInOrder) {
  const CComPtr<IKItem> item = NewItem();
  ASSERT_EQ(item->put_TypeName(CComBSTR(_T("Order"))), S_OK);
  Set(item, _T("Id"), CComVariant(1));
  Set(item, _T("Customer"), CComVariant(_T("Ann")));
  Set(item, _T("ID"), CComVariant(2));
  LONG n = 0;
  ASSERT_EQ(item->get_Count(&n), S_OK);
  EXPECT_EQ(n, 2);
  BSTR name = nullptr;
  ASSERT_EQ(item->get_Name(0, &name), S_OK);
  EXPECT_EQ(Take(name), _T("Id"));
  EXPECT_EQ(Get(item, _T("id")).lVal, 2);
  VARIANT_BOOL has = VARIANT_FALSE;
  ASSERT_EQ(item->HasValue(CComBSTR(_T("CUSTOMER")), &has), S_OK);
  EXPECT_EQ(has, VARIANT_TRUE);
  EXPECT_EQ(Get(item, _T("missing")).vt, VT_EMPTY) << "a name without a value reads as Empty";

  EXPECT_EQ(item->RemoveValue(CComBSTR(_T("customer"))), S_OK);
  EXPECT_EQ(item->RemoveValue(CComBSTR(_T("customer"))), S_FALSE) << "nothing to remove";
  ASSERT_EQ(item->Clear(), S_OK);
  ASSERT_EQ(item->get_Count(&n), S_OK);
  EXPECT_EQ(n, 0);
  BSTR typeName = nullptr;
  ASSERT_EQ(item->get_TypeName(&typeName), S_OK);
  EXPECT_EQ(Take(typeName), _T("Order")) << "Clear keeps the type name";
}

TEST_F(Item, StoresWhatAReferenceArgumentPointsAt) {
  const CComPtr<IKItem> item = NewItem();
  LONG n = 7;
  VARIANT reference{};
  reference.vt = VT_BYREF | VT_I4;
  reference.plVal = &n;
  Set(item, _T("n"), reference);
  n = 8;
  const CComVariant value = Get(item, _T("n"));
  ASSERT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);
}

TEST_F(Item, SetByReferenceAssignmentAsByValue) {
  const CComPtr<IKItem> item = NewItem();
  const CComPtr<IKItem> nested = NewItem();
  ASSERT_EQ(item->putref_Value(CComBSTR(_T("n")), Object(nested)), S_OK);
  const CComVariant value = Get(item, _T("n"));
  ASSERT_EQ(value.vt, VT_DISPATCH);
  EXPECT_TRUE(CComPtr<IUnknown>(value.pdispVal).IsEqualObject(nested));
}

TEST_F(Item, ReleasesWhatItHeldWhenReplacedRemovedClearedOrGone) {
  const CComPtr<IKItem> nested = NewItem();
  const ULONG alone = Refs(nested);
  const std::vector<std::function<void(IKItem*)>> takeBack = {
      [](IKItem* item) { Set(item, _T("n"), CComVariant(1)); },
      [](IKItem* item) { EXPECT_EQ(item->RemoveValue(CComBSTR(_T("N"))), S_OK); },
      [](IKItem* item) { EXPECT_EQ(item->Clear(), S_OK); },
      [](IKItem* item) { EXPECT_EQ(Load(item, _T("<item/>")), S_OK); },
  };
  for (const auto& step : takeBack) {
    const CComPtr<IKItem> item = NewItem();
    Set(item, _T("n"), Object(nested));
    EXPECT_GT(Refs(nested), alone);
    step(item);
    EXPECT_EQ(Refs(nested), alone);
  }
  {
    const CComPtr<IKItem> item = NewItem();
    Set(item, _T("n"), Object(nested));
  }
  EXPECT_EQ(Refs(nested), alone);
}

// One failing call per kind of failure: the member answers E_QEXCEPTION and leaves error
// information for the interface it belongs to, whose description is the exception's XML form.
struct Failing {
  const char* what;
  std::function<HRESULT(IKItem*)> call;
  const IID* piid;
  int nCode;
  LPCWSTR pszMethod;
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.what; }

class ItemFails : public testsupport::StateTest, public testing::WithParamInterface<Failing> {};

TEST_P(ItemFails, WithTheHouseConvention) {
  const Failing& c = GetParam();
  const CComPtr<IKItem> item = NewItem();
  Set(item, _T("Kept"), CComVariant(1));
  const CQWString before = SaveOf(item.p);

  ASSERT_EQ(c.call(item), E_QEXCEPTION);
  IErrorInfo* pInfo = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
  const CComPtr<IErrorInfo> info = pInfo;
  pInfo->Release();
  GUID guid = GUID_NULL;
  info->GetGUID(&guid);
  EXPECT_TRUE(InlineIsEqualGUID(guid, *c.piid));
  const CQException exception(E_QEXCEPTION, info);
  EXPECT_EQ(FailureIn(exception).nCode, c.nCode);
  CQWString xml;
  exception.GetXML(xml);
  EXPECT_NE(xml.find(CQWString(_T("<sourcefunction>")) + c.pszMethod + _T("</sourcefunction>")), CQWString::npos)
      << "a frame names the member";
  EXPECT_NE(xml.find(_T("<sourcefile>qplatform\\kitems\\")), CQWString::npos);
  EXPECT_EQ(SaveOf(item.p), before) << "a failed member changes nothing";
}

CComVariant Array() {
  CComVariant v;
  v.vt = VT_ARRAY | VT_I4;
  v.parray = nullptr;
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFails,
    testing::Values(Failing{"NoValueAtThatPosition",
                            [](IKItem* i) {
                              BSTR b = nullptr;
                              return i->get_Name(1, &b);
                            },
                            &IID_IKItem, KERR_INDEX, _T("CKItem::get_Name")},
                    Failing{"NegativePosition",
                            [](IKItem* i) {
                              BSTR b = nullptr;
                              return i->get_Name(-1, &b);
                            },
                            &IID_IKItem, KERR_INDEX, _T("CKItem::get_Name")},
                    Failing{"NullResultPointer", [](IKItem* i) { return i->get_Count(nullptr); }, &IID_IKItem,
                            QERR_INVALID_PARAMETER, _T("CKItem::get_Count")},
                    Failing{"ValueOfAnUnknownType", [](IKItem* i) { return i->put_Value(CComBSTR(_T("a")), Array()); },
                            &IID_IKItem, KERR_VALUE_TYPE, _T("CKItem::put_Value")},
                    Failing{"FormatGiven",
                            [](IKItem* i) {
                              BSTR b = nullptr;
                              return i->ToString(CComVariant(1), &b);
                            },
                            &IID_IKObject, KERR_RESERVED_ARGUMENT, _T("CKItem::ToString")},
                    Failing{"NullXmlResult", [](IKItem* i) { return i->SaveToXML(nullptr); }, &IID_IKObject,
                            QERR_INVALID_PARAMETER, _T("CKItem::SaveToXML")},
                    Failing{"MalformedXml", [](IKItem* i) { return Load(i, _T("<item>")); }, &IID_IKObject,
                            KERR_XML_SYNTAX, _T("CKItem::LoadFromXML")},
                    Failing{"ItselfAsAValue", [](IKItem* i) { return i->put_Value(CComBSTR(_T("me")), Object(i)); },
                            &IID_IKItem, KERR_CYCLE, _T("CKItem::put_Value")}),
    [](const testing::TestParamInfo<Failing>& info) { return info.param.what; });

TEST_F(Item, NamesTheValueItRefuses) {
  const CComPtr<IKItem> item = NewItem();
  const HRESULT hr = item->put_Value(CComBSTR(_T("Bad Value")), Array());
  ASSERT_EQ(hr, E_QEXCEPTION);
  SKFailure failure = FailureOf(hr);
  EXPECT_EQ(failure.values[_T("Name")], _T("Bad Value"));
  EXPECT_EQ(failure.values[_T("VariantType")], _T("VT_ARRAY | VT_I4"));
}

TEST_F(Item, ReportsErrorsForItsOwnInterfaceAndIKObject) {
  const CComPtr<IKItem> item = NewItem();
  CComQIPtr<ISupportErrorInfo> support(item.p);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKObject), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKItem), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKEnum), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// A cycle through any path is refused, however the object is reached; the same object held twice
// along different paths is no cycle.
TEST_F(Item, RefusesToContainItselfThroughAnyPath) {
  const CComPtr<IKItem> a = NewItem();
  const CComPtr<IKItem> b = NewItem();
  const CComPtr<IKEnum> list = NewEnum();
  const CComPtr<IKItem> shared = NewItem();
  Set(b, _T("a"), Object(list));
  ASSERT_EQ(list->Add(Object(a), Omitted()), S_OK);  // b -> list -> a
  Set(a, _T("s1"), Object(shared));
  Set(b, _T("s2"), Object(shared));  // shared twice below b: fine

  const CQWString before = SaveOf(a.p);
  HRESULT hr = a->put_Value(CComBSTR(_T("b")), Object(b));  // a -> b -> list -> a
  EXPECT_EQ(hr, E_QEXCEPTION);
  EXPECT_EQ(FailureOf(hr).nCode, KERR_CYCLE);
  EXPECT_EQ(SaveOf(a.p), before);
  hr = list->Add(Object(b), Omitted());  // list -> b -> list
  EXPECT_EQ(hr, E_QEXCEPTION);
  EXPECT_EQ(FailureOf(hr).nCode, KERR_CYCLE);
  EXPECT_EQ(a->put_Value(CComBSTR(_T("again")), Object(shared)), S_OK);
}

TEST_F(Item, AnswersTheInternalInterfaceOnlyForItself) {
  const CComPtr<IKItem> item = NewItem();
  CComPtr<IUnknown> internal;
  EXPECT_EQ(item->QueryInterface(IID_IKObjectInternal, reinterpret_cast<void**>(&internal)), S_OK);
  EXPECT_TRUE(internal.IsEqualObject(item));
}

// The event component knows only slot numbers: ToString at 7 (format omitted), SaveToXML at 8,
// LoadFromXML at 9 of the item's table.
TEST_F(Item, ServesTheEventComponentsSlots) {
  const CComPtr<IKItem> item = NewItem();
  Set(item, _T("a"), CComVariant(1));
  void** table = *reinterpret_cast<void***>(item.p);
  using ToStringFn = HRESULT (*)(void*, VARIANT, BSTR*);
  using SaveFn = HRESULT (*)(void*, BSTR*);
  using LoadFn = HRESULT (*)(void*, BSTR);
  BSTR text = nullptr, xml = nullptr;
  ASSERT_EQ(reinterpret_cast<ToStringFn>(table[7])(item.p, Omitted(), &text), S_OK);
  EXPECT_EQ(Take(text), _T("{a=1}"));
  ASSERT_EQ(reinterpret_cast<SaveFn>(table[8])(item.p, &xml), S_OK);
  const CQWString saved = Take(xml);
  const CComPtr<IKItem> other = NewItem();
  void** otherTable = *reinterpret_cast<void***>(other.p);
  ASSERT_EQ(reinterpret_cast<LoadFn>(otherTable[9])(other.p, CComBSTR(static_cast<int>(saved.size()), saved.data())),
            S_OK);
  EXPECT_EQ(SaveOf(other.p), saved);
}

}  // namespace
