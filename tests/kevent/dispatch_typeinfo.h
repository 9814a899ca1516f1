// What the IDispatch of both of the component's classes answers from the registered type library:
// one type information, at index 0 only, which describes the class's dispatch interface.
#pragma once

#include <gtest/gtest.h>

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qcomptr.h"

namespace keventtest {

inline void ExpectTypeInfoOf(IDispatch* pDispatch, REFIID riid) {
  UINT nCount = 0;
  EXPECT_EQ(pDispatch->GetTypeInfoCount(&nCount), S_OK);
  EXPECT_EQ(nCount, 1u);
  EXPECT_EQ(pDispatch->GetTypeInfoCount(nullptr), E_POINTER);
  CQComPtr<ITypeInfo> pInfo;
  EXPECT_EQ(pDispatch->GetTypeInfo(1, 0, pInfo.ReleaseAndGetAddressOf()), DISP_E_BADINDEX);
  EXPECT_EQ(pDispatch->GetTypeInfo(0, 0, nullptr), E_POINTER);
  ASSERT_EQ(pDispatch->GetTypeInfo(0, 0, pInfo.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* pAttr = nullptr;
  ASSERT_EQ(pInfo->GetTypeAttr(&pAttr), S_OK);
  EXPECT_TRUE(InlineIsEqualGUID(pAttr->guid, riid));
  pInfo->ReleaseTypeAttr(pAttr);
}

}  // namespace keventtest
