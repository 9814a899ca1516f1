// An item's names: matched without regard to case, first spelling and place kept, values taken
// out handed back.
#include <gtest/gtest.h>

#include "knamedvalues.h"

namespace {

CKValue Number(LONG n) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = n;
  return CKValue::FromScalar(v);
}

CQWString Names(const CKNamedValues& values) {
  CQWString names;
  for (const SKNamedValue& entry : values.Entries()) names += entry.strName + _T(";");
  return names;
}

TEST(NamedValues, MatchNamesWithoutRegardToCaseKeepingFirstSpellingAndPlace) {
  CKNamedValues values;
  for (const auto& [name, n] : {std::pair{_T("Id"), 1}, {_T("\u00c4rger"), 2}, {_T("ID"), 3}, {_T("\u00e4RGER"), 4}}) {
    CKValue value = Number(n);
    values.Set(name, value);
  }
  EXPECT_EQ(Names(values), _T("Id;\u00c4rger;"));
  ASSERT_NE(values.Find(_T("iD")), nullptr);
  EXPECT_EQ(values.Find(_T("iD"))->Get().lVal, 3);
  EXPECT_EQ(values.Find(_T("\u00c4RGER"))->Get().lVal, 4);
  EXPECT_EQ(values.Find(_T("Id ")), nullptr);
  EXPECT_EQ(values.Find(_T("Stra\u00dfe")), nullptr);
}

TEST(NamedValues, HandBackWhatTheyReplaceOrRemove) {
  CKNamedValues values;
  CKValue first = Number(1);
  values.Set(_T("a"), first);
  EXPECT_EQ(first.Type(), VT_EMPTY) << "a new name replaces nothing";
  CKValue second = Number(2);
  values.Set(_T("A"), second);
  EXPECT_EQ(second.Get().lVal, 1) << "the value replaced comes back";
  CKValue removed;
  EXPECT_FALSE(values.Remove(_T("b"), removed));
  EXPECT_TRUE(values.Remove(_T("a"), removed));
  EXPECT_EQ(removed.Get().lVal, 2);
  EXPECT_EQ(values.Count(), 0u);
}

TEST(NamedValues, RemovingKeepsTheOrderAndTheIndexOfTheRest) {
  CKNamedValues values;
  for (LPCWSTR name : {_T("a"), _T("b"), _T("c"), _T("d")}) {
    CKValue value = Number(name[0]);
    values.Set(name, value);
  }
  CKValue removed;
  ASSERT_TRUE(values.Remove(_T("B"), removed));
  EXPECT_EQ(Names(values), _T("a;c;d;"));
  for (LPCWSTR name : {_T("a"), _T("c"), _T("d")}) {
    ASSERT_NE(values.Find(name), nullptr);
    EXPECT_EQ(values.Find(name)->Get().lVal, name[0]);
  }
  CKValue again = Number(0);
  values.Set(_T("b"), again);
  EXPECT_EQ(Names(values), _T("a;c;d;b;")) << "a name set again after its removal goes last";
}

}  // namespace
