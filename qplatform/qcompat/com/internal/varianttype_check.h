// Which VARTYPEs a VARIANT may carry here; shared by the VARIANT functions. Not exported.
#pragma once

#include "qcompat/com/varianttypes.h"

namespace qcompat {

// A plain (not by-reference, not array) type that a VARIANT can hold.
inline bool IsPlainVariantType(VARTYPE vt) {
  return (vt <= VT_DECIMAL && vt != VT_VARIANT) || (vt >= VT_I1 && vt <= VT_UINT);
}

// vt as a VARIANT may carry it: a plain type, or VT_BYREF of a plain type or of VT_VARIANT.
// Arrays and records are refused until the SAFEARRAY and record functions exist.
inline bool IsValidVariantType(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    return base == VT_VARIANT || (IsPlainVariantType(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsPlainVariantType(vt);
}

}  // namespace qcompat
