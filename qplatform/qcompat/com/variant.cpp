// VARIANT life cycle: initialise, clear, copy (deep for BSTRs, counted for objects) and copy with
// one level of indirection removed.
#include "qcompat/com/variant.h"

#include <cstring>

#include "qcompat/base/errorcodes.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/unknown.h"
#include "qcompat/com/internal/varianttype_check.h"

namespace {

// A deep copy of a BSTR that keeps its byte length; null stays null.
HRESULT CopyBstr(BSTR src, BSTR* dest) {
  *dest = nullptr;
  if (!src) return S_OK;
  *dest = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
  return *dest ? S_OK : E_OUTOFMEMORY;
}

// Copies a plain, validated source into `dest`, which the caller has emptied.
HRESULT CopyPlain(VARIANT* dest, const VARIANT* src) {
  std::memcpy(static_cast<void*>(dest), src, sizeof(VARIANT));
  switch (src->vt) {
    case VT_BSTR:
      if (FAILED(CopyBstr(src->bstrVal, &dest->bstrVal))) {
        dest->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (src->punkVal) src->punkVal->AddRef();
      break;
    default:
      break;
  }
  return S_OK;
}

// The value a by-reference VARIANT points at, as a plain VARIANT in `out` (owning its copy).
HRESULT Dereference(VARIANT* out, const VARIANT* src) {
  VariantInit(out);
  if (!src->byref) return E_INVALIDARG;
  const VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // One level of indirection is removed; a reference to a reference to a VARIANT is not a value.
    if (inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    return VariantCopy(out, inner);
  }
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = base;
  switch (base) {
    case VT_I1: plain.cVal = *src->pcVal; break;
    case VT_UI1: plain.bVal = *src->pbVal; break;
    case VT_I2: plain.iVal = *src->piVal; break;
    case VT_UI2: plain.uiVal = *src->puiVal; break;
    case VT_I4: plain.lVal = *src->plVal; break;
    case VT_UI4: plain.ulVal = *src->pulVal; break;
    case VT_INT: plain.intVal = *src->pintVal; break;
    case VT_UINT: plain.uintVal = *src->puintVal; break;
    case VT_I8: plain.llVal = *src->pllVal; break;
    case VT_UI8: plain.ullVal = *src->pullVal; break;
    case VT_R4: plain.fltVal = *src->pfltVal; break;
    case VT_R8: plain.dblVal = *src->pdblVal; break;
    case VT_DATE: plain.date = *src->pdate; break;
    case VT_CY: plain.cyVal = *src->pcyVal; break;
    case VT_BOOL: plain.boolVal = *src->pboolVal; break;
    case VT_ERROR: plain.scode = *src->pscode; break;
    case VT_BSTR: plain.bstrVal = *src->pbstrVal; break;
    case VT_UNKNOWN: plain.punkVal = *src->ppunkVal; break;
    case VT_DISPATCH: plain.pdispVal = *src->ppdispVal; break;
    case VT_DECIMAL: {
      plain.decVal = *src->pdecVal;
      plain.vt = VT_DECIMAL;  // the value overlays vt
      break;
    }
    default: return DISP_E_BADVARTYPE;
  }
  // `plain` borrows the referenced BSTR or object; CopyPlain makes `out` own its own.
  return CopyPlain(out, &plain);
}

}  // namespace

STDAPI_(void) VariantInit(VARIANTARG* pvarg) {
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

STDAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!qcompat::IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (!(pvarg->vt & VT_BYREF)) {
    switch (pvarg->vt) {
      case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      default:
        break;
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!qcompat::IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  const HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  // By-reference values copy as the reference itself.
  if (pvargSrc->vt & VT_BYREF) {
    std::memcpy(static_cast<void*>(pvargDest), pvargSrc, sizeof(VARIANT));
    return S_OK;
  }
  return CopyPlain(pvargDest, pvargSrc);
}

STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!qcompat::IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  // Built aside first: source and destination may be the same VARIANT.
  VARIANT value;
  HRESULT hr = Dereference(&value, pvargSrc);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvarDest), &value, sizeof(VARIANT));
  return S_OK;
}
