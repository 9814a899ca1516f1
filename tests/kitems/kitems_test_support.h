// What the items library's own tests add to the contract's helpers: new objects of the
// library's classes, used directly (without a module).
#pragma once

#include "kenum.h"
#include "kitem.h"
#include "kitems_contract_support.h"
#include "kitemserrors.h"

namespace kitemstest {

inline CComPtr<IKItem> NewItem() {
  CComObject<CKItem>* p = nullptr;
  EXPECT_EQ(CComObject<CKItem>::CreateInstance(&p), S_OK);
  return CComPtr<IKItem>(p);
}

inline CComPtr<IKEnum> NewEnum() {
  CComObject<CKEnum>* p = nullptr;
  EXPECT_EQ(CComObject<CKEnum>::CreateInstance(&p), S_OK);
  return CComPtr<IKEnum>(p);
}

}  // namespace kitemstest
