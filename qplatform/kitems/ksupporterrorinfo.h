// ISupportErrorInfo of this library's objects: their failures carry error information for IKObject,
// whose members both classes share, and for the class's own interface.
#pragma once

#include "kitems.h"
#include "qcompat/atl/atldef.h"
#include "qcompat/com/errorinfo.h"

template <const IID* piidOwn>
class ATL_NO_VTABLE CKSupportErrorInfo : public ISupportErrorInfo {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override {
    return ATL::InlineIsEqualGUID(riid, IID_IKObject) || ATL::InlineIsEqualGUID(riid, *piidOwn) ? S_OK : S_FALSE;
  }
};
