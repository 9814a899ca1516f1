// KEnum's members through its interface: positions, the entries it keeps and gives back, the
// objects of other components it holds for the event component, and For Each's enumerator.
#include <gtest/gtest.h>

#include <vector>

#include "kitems_test_support.h"
#include "qcompat/com/test_objects.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

class Enum : public testsupport::StateTest {};

std::vector<LONG> Numbers(IKEnum* entries) {
  std::vector<LONG> numbers;
  LONG n = 0;
  EXPECT_EQ(entries->get_Count(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    CComVariant v;
    EXPECT_EQ(entries->get_Item(i, &v), S_OK);
    numbers.push_back(v.lVal);
  }
  return numbers;
}

TEST_F(Enum, AppendsOrInsertsBeforeAPosition) {
  const CComPtr<IKEnum> entries = NewEnum();
  ASSERT_EQ(entries->Add(CComVariant(1), Omitted()), S_OK);
  ASSERT_EQ(entries->Add(CComVariant(3), CComVariant()), S_OK);         // VT_EMPTY appends too
  ASSERT_EQ(entries->Add(CComVariant(0), CComVariant(0)), S_OK);        // before the first
  ASSERT_EQ(entries->Add(CComVariant(2), CComVariant(_T("2"))), S_OK);  // any text of a number
  ASSERT_EQ(entries->Add(CComVariant(4), CComVariant(4.0)), S_OK);      // at Count: last
  EXPECT_EQ(Numbers(entries), (std::vector<LONG>{0, 1, 2, 3, 4}));
}

TEST_F(Enum, RefusesPositionsOutsideItsEntries) {
  const CComPtr<IKEnum> entries = NewEnum();
  entries->Add(CComVariant(1), Omitted());
  struct Case {
    const char* what;
    HRESULT (*call)(IKEnum*);
    int nCode;
  } cases[] = {
      {"InsertPastCount", [](IKEnum* e) { return e->Add(CComVariant(9), CComVariant(2)); }, KERR_INDEX},
      {"InsertBeforeMinusOne", [](IKEnum* e) { return e->Add(CComVariant(9), CComVariant(-1)); }, KERR_INDEX},
      {"InsertBeforeAWord", [](IKEnum* e) { return e->Add(CComVariant(9), CComVariant(_T("first"))); }, KERR_INDEX},
      {"ItemPastTheEnd",
       [](IKEnum* e) {
         CComVariant v;
         return e->get_Item(1, &v);
       },
       KERR_INDEX},
      {"RemovePastTheEnd", [](IKEnum* e) { return e->Remove(1); }, KERR_INDEX},
      {"RemoveNegative", [](IKEnum* e) { return e->Remove(-1); }, KERR_INDEX},
      {"NullNewEnumResult", [](IKEnum* e) { return e->get__NewEnum(nullptr); }, QERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HRESULT hr = c.call(entries);
    ASSERT_EQ(hr, E_QEXCEPTION);
    IErrorInfo* pInfo = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
    GUID guid = GUID_NULL;
    pInfo->GetGUID(&guid);
    EXPECT_TRUE(InlineIsEqualGUID(guid, IID_IKEnum));
    EXPECT_EQ(FailureIn(CQException(hr, pInfo)).nCode, c.nCode);
    pInfo->Release();
  }
  EXPECT_EQ(Numbers(entries), std::vector<LONG>{1});
}

TEST_F(Enum, SaysWhichPositionsAreValid) {
  const CComPtr<IKEnum> entries = NewEnum();
  entries->Add(CComVariant(1), Omitted());
  entries->Add(CComVariant(2), Omitted());
  CComVariant v;
  const HRESULT hr = entries->get_Item(5, &v);
  EXPECT_EQ(FailureOf(hr).strDescription,
            _T("There is no position 5 in the enumeration: it holds 2 entries, and valid positions are 0 to 1."));
}

TEST_F(Enum, RemovesAndClears) {
  const CComPtr<IKEnum> entries = NewEnum();
  for (int i = 0; i < 4; ++i) entries->Add(CComVariant(i), Omitted());
  ASSERT_EQ(entries->Remove(1), S_OK);
  EXPECT_EQ(Numbers(entries), (std::vector<LONG>{0, 2, 3}));
  ASSERT_EQ(entries->Clear(), S_OK);
  EXPECT_TRUE(Numbers(entries).empty());
}

// The event component appends its listeners, objects of other components, and a null pointer for
// an entry without one; the enumeration keeps its own references and gives them back.
TEST_F(Enum, KeepsObjectsOfOtherComponentsWithTheirOwnReferences) {
  comtest::CountingDispatch listener;
  {
    const CComPtr<IKEnum> entries = NewEnum();
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = static_cast<IDispatch*>(&listener);
    listener.AddRef();
    ASSERT_EQ(entries->Add(v, Omitted()), S_OK);
    VariantClear(&v);  // as the caller does right after
    VARIANT none;
    none.vt = VT_UNKNOWN;
    none.punkVal = nullptr;
    ASSERT_EQ(entries->Add(none, Omitted()), S_OK);
    EXPECT_EQ(listener.refs, 2);

    CComVariant first, second;
    ASSERT_EQ(entries->get_Item(0, &first), S_OK);
    EXPECT_EQ(first.vt, VT_UNKNOWN);
    EXPECT_EQ(first.punkVal, static_cast<IUnknown*>(static_cast<IDispatch*>(&listener)));
    ASSERT_EQ(entries->get_Item(1, &second), S_OK);
    EXPECT_EQ(second.vt, VT_UNKNOWN);
    EXPECT_EQ(second.punkVal, nullptr);
    EXPECT_NE(TextFormOf(entries.p).find(_T("<object>")), CQWString::npos);
  }
  EXPECT_EQ(listener.refs, 1) << "every reference taken was given back";
}

// Slot 14, as the event component calls it: the entry and an omitted second argument.
TEST_F(Enum, AppendsThroughSlotFourteen) {
  const CComPtr<IKEnum> entries = NewEnum();
  using AddFn = HRESULT (*)(void*, VARIANT, VARIANT);
  void** table = *reinterpret_cast<void***>(entries.p);
  ASSERT_EQ(reinterpret_cast<AddFn>(table[14])(entries.p, CComVariant(5), Omitted()), S_OK);
  ASSERT_EQ(reinterpret_cast<AddFn>(table[14])(entries.p, CComVariant(6), Omitted()), S_OK);
  EXPECT_EQ(Numbers(entries), (std::vector<LONG>{5, 6}));
}

CComPtr<IEnumVARIANT> NewEnumOf(IKEnum* entries) {
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(entries->get__NewEnum(&unknown), S_OK);
  CComQIPtr<IEnumVARIANT> enumerator(unknown);
  EXPECT_TRUE(enumerator);
  return CComPtr<IEnumVARIANT>(enumerator.p);
}

std::vector<LONG> Walk(IEnumVARIANT* enumerator) {
  std::vector<LONG> seen;
  for (;;) {
    CComVariant v;
    ULONG fetched = 0;
    const HRESULT hr = enumerator->Next(1, &v, &fetched);
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(fetched, 0u);
      return seen;
    }
    seen.push_back(v.lVal);
  }
}

TEST_F(Enum, NewEnumWalksTheEntriesAsTheyWereWhenAskedFor) {
  const CComPtr<IKEnum> entries = NewEnum();
  for (int i = 0; i < 3; ++i) entries->Add(CComVariant(i), Omitted());
  const CComPtr<IEnumVARIANT> enumerator = NewEnumOf(entries);
  entries->Remove(0);
  entries->Add(CComVariant(9), Omitted());
  EXPECT_EQ(Walk(enumerator), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(Numbers(entries), (std::vector<LONG>{1, 2, 9}));
}

TEST_F(Enum, EnumeratorFollowsThePlatformsContract) {
  const CComPtr<IKEnum> entries = NewEnum();
  for (int i = 0; i < 5; ++i) entries->Add(CComVariant(i), Omitted());
  const CComPtr<IEnumVARIANT> enumerator = NewEnumOf(entries);

  VARIANT batch[3];
  ULONG fetched = 0;
  EXPECT_EQ(enumerator->Next(3, batch, nullptr), E_POINTER) << "more than one needs the count";
  ASSERT_EQ(enumerator->Next(2, batch, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(batch[0].lVal, 0);
  EXPECT_EQ(batch[1].lVal, 1);
  ASSERT_EQ(enumerator->Skip(1), S_OK);

  CComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(enumerator->Clone(&clone), S_OK);
  EXPECT_EQ(Walk(clone), (std::vector<LONG>{3, 4})) << "a clone starts where the original stands";
  ASSERT_EQ(enumerator->Next(3, batch, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u) << "the clone's walk did not move the original";
  EXPECT_EQ(batch[1].lVal, 4);
  EXPECT_EQ(enumerator->Skip(1), S_FALSE) << "at the end";
  ASSERT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(Walk(enumerator), (std::vector<LONG>{0, 1, 2, 3, 4}));
}

TEST_F(Enum, EnumeratorHoldsItsOwnReferencesUntilItGoes) {
  comtest::CountingDispatch listener;
  const CComPtr<IKEnum> entries = NewEnum();
  CComVariant v(static_cast<IUnknown*>(static_cast<IDispatch*>(&listener)));
  ASSERT_EQ(entries->Add(v, Omitted()), S_OK);
  v.Clear();
  {
    const CComPtr<IEnumVARIANT> enumerator = NewEnumOf(entries);
    entries->Clear();
    EXPECT_EQ(listener.refs, 2) << "the enumerator's copy";
    CComVariant got;
    ASSERT_EQ(enumerator->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(listener.refs, 3);
  }
  EXPECT_EQ(listener.refs, 1);
}

TEST_F(Enum, RefusesToContainItself) {
  const CComPtr<IKEnum> entries = NewEnum();
  const HRESULT hr = entries->Add(CComVariant(static_cast<IUnknown*>(entries.p)), Omitted());
  ASSERT_EQ(hr, E_QEXCEPTION);
  EXPECT_EQ(FailureOf(hr).nCode, KERR_CYCLE);
  LONG n = -1;
  entries->get_Count(&n);
  EXPECT_EQ(n, 0);
}

}  // namespace
