// ISupportErrorInfo of this library's objects: their failures carry error information for IKObject,
// whose members both classes share, and for the class's own interface.
#pragma once

#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qcompat/com/com.h"

template <const IID* piidOwn>
class ATL_NO_VTABLE CKSupportErrorInfo : public ISupportErrorInfo {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override {
    return IsEqualGUID(riid, IID_IKObject) || IsEqualGUID(riid, *piidOwn) ? S_OK : S_FALSE;
  }
};
