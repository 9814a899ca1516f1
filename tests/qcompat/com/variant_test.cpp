#include <gtest/gtest.h>

#include "qcompat/com/com.h"
#include "qcompat/com/test_objects.h"
#include "qcompat/com/variant_values.h"

using namespace comtest;

namespace {

TEST(VariantClear, ReleasesObjectsAndFreesStrings) {
  CountingDispatch object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  object.AddRef();
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object.refs, 1);
  v = Make(Text(u"freed"));
  EXPECT_EQ(VariantClear(&v), S_OK);  // the leak checker sees the BSTR otherwise
}

TEST(VariantClear, LeavesReferencedValuesAlone) {
  CountingDispatch object;
  IDispatch* p = &object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH | VT_BYREF;
  v.ppdispVal = &p;
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1);
}

TEST(VariantClear, RefusesInvalidTypes) {
  for (VARTYPE vt : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(VT_EMPTY | VT_BYREF), VARTYPE(0x0FFF),
                     VARTYPE(VT_I4 | VT_VECTOR)}) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(v.vt, vt);
  }
}

TEST(VariantCopy, CopiesStringsDeeplyAndCountsObjects) {
  ScopedVariant text(Text(u"abc"));
  ScopedVariant copy;
  ASSERT_EQ(VariantCopy(copy.get(), text.get()), S_OK);
  EXPECT_NE(copy->bstrVal, text->bstrVal);
  ExpectHolds(*copy, Text(u"abc"));

  CountingDispatch object;
  {
    ScopedVariant holder;
    holder->vt = VT_DISPATCH;
    holder->pdispVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantCopy(copy.get(), holder.get()), S_OK);  // also clears the old copy's BSTR
    EXPECT_EQ(object.refs, 3);
  }
  VariantClear(copy.get());
  EXPECT_EQ(object.refs, 1);
}

TEST(VariantCopy, KeepsTheByteLengthOfAString) {
  ScopedVariant odd;
  odd->vt = VT_BSTR;
  odd->bstrVal = SysAllocStringByteLen("abc", 3);
  ScopedVariant copy;
  ASSERT_EQ(VariantCopy(copy.get(), odd.get()), S_OK);
  EXPECT_EQ(SysStringByteLen(copy->bstrVal), 3u);
}

TEST(VariantCopy, RefusesAnInvalidSource) {
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 15;
  ScopedVariant dest(Text(u"kept"));
  EXPECT_EQ(VariantCopy(dest.get(), &bad), DISP_E_BADVARTYPE);
  ExpectHolds(*dest, Text(u"kept"));
}

TEST(VariantCopyInd, CopiesTheReferencedValue) {
  BSTR text = SysAllocString(u"pointed at");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &text;
  ScopedVariant dest;
  ASSERT_EQ(VariantCopyInd(dest.get(), &ref), S_OK);
  ExpectHolds(*dest, Text(u"pointed at"));
  EXPECT_NE(dest->bstrVal, text);
  SysFreeString(text);
}

TEST(VariantCopyInd, FollowsAReferenceToAVariantOnce) {
  ScopedVariant inner(Int(VT_I4, 9));
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = inner.get();
  ScopedVariant dest;
  ASSERT_EQ(VariantCopyInd(dest.get(), &ref), S_OK);
  ExpectHolds(*dest, Int(VT_I4, 9));

  VARIANT twice;
  VariantInit(&twice);
  twice.vt = VT_VARIANT | VT_BYREF;
  twice.pvarVal = &ref;
  EXPECT_EQ(VariantCopyInd(dest.get(), &twice), E_INVALIDARG);
}

TEST(VariantCopyInd, WorksInPlace) {
  DOUBLE value = 1.25;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8 | VT_BYREF;
  v.pdblVal = &value;
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  ExpectHolds(v, Real(VT_R8, 1.25));
}

}  // namespace
