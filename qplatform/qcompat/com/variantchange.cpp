// VariantChangeType: coercion between the empty, null, integer, real, boolean, text, date, error
// and object types with the platform's rules (banker's rounding, DISP_E_OVERFLOW out of range,
// VARIANT_TRUE as -1, objects through their default member).
// Limitations: the locale is not consulted (numbers use '.', booleans read "True"/"False"); dates
// convert as their double, also to and from text; CY and DECIMAL convert only to themselves.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/text.h"
#include "qcompat/base/wcs.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/dispatch.h"
#include "qcompat/com/internal/numbertext.h"
#include "qcompat/com/variant.h"
#include "qcompat/com/internal/varianttype_check.h"

namespace {

// The OLE date range: 0100-01-01 to 9999-12-31, as whole days either side of it.
constexpr double kDateMin = -657434.0;
constexpr double kDateMax = 2958465.0;

// A numeric source value: an exact integer or a real.
struct Number {
  bool is_real = false;
  __int128 whole = 0;
  double real = 0;
  bool single = false;     // a VT_R4, formatted with 7 digits
  bool from_bool = false;  // VARIANT_TRUE fills every bit of an unsigned target
};

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsUnsignedType(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

void IntegerRange(VARTYPE vt, __int128* lo, __int128* hi) {
  switch (vt) {
    case VT_I1: *lo = INT8_MIN, *hi = INT8_MAX; break;
    case VT_I2: *lo = INT16_MIN, *hi = INT16_MAX; break;
    case VT_I4: case VT_INT: *lo = INT32_MIN, *hi = INT32_MAX; break;
    case VT_I8: *lo = INT64_MIN, *hi = INT64_MAX; break;
    case VT_UI1: *lo = 0, *hi = UINT8_MAX; break;
    case VT_UI2: *lo = 0, *hi = UINT16_MAX; break;
    case VT_UI4: case VT_UINT: *lo = 0, *hi = UINT32_MAX; break;
    default: *lo = 0, *hi = UINT64_MAX; break;
  }
}

HRESULT StoreInteger(VARIANT* out, VARTYPE vt, __int128 value) {
  __int128 lo, hi;
  IntegerRange(vt, &lo, &hi);
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(value); break;
    case VT_I2: out->iVal = static_cast<SHORT>(value); break;
    case VT_I4: out->lVal = static_cast<LONG>(value); break;
    case VT_INT: out->intVal = static_cast<INT>(value); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(value); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(value); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(value); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(value); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(value); break;
    default: out->ullVal = static_cast<ULONGLONG>(value); break;
  }
  out->vt = vt;
  return S_OK;
}

// Round half to even, exactly: x - floor(x) is exact for doubles.
double RoundHalfEven(double x) {
  const double down = std::floor(x);
  const double diff = x - down;
  if (diff > 0.5) return down + 1;
  if (diff < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

HRESULT StoreBstr(VARIANT* out, const std::u16string& text) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

HRESULT StoreReal(VARIANT* out, VARTYPE vt, double value) {
  switch (vt) {
    case VT_R4:
      if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<FLOAT>(value);
      break;
    case VT_DATE:
      // Only whole days past either end are out of range: the last day keeps its times.
      if (!(value > kDateMin - 1 && value < kDateMax + 1)) return DISP_E_OVERFLOW;
      out->date = value;
      break;
    default:
      out->dblVal = value;
      break;
  }
  out->vt = vt;
  return S_OK;
}

// A number to a numeric, boolean or text target.
HRESULT FromNumber(VARIANT* out, const Number& n, VARTYPE vt) {
  if (vt == VT_BOOL) {
    const bool nonzero = n.is_real ? n.real != 0 : n.whole != 0;
    out->vt = VT_BOOL;
    out->boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (IsIntegerType(vt)) {
    if (!n.is_real) {
      if (n.from_bool && n.whole == -1 && IsUnsignedType(vt)) {
        __int128 lo, hi;
        IntegerRange(vt, &lo, &hi);
        return StoreInteger(out, vt, hi);
      }
      return StoreInteger(out, vt, n.whole);
    }
    const double rounded = RoundHalfEven(n.real);
    // NaN fails both comparisons; 2^100 is beyond every target and safe to convert.
    if (!(rounded > -1e30 && rounded < 1e30)) return DISP_E_OVERFLOW;
    return StoreInteger(out, vt, static_cast<__int128>(rounded));
  }
  if (vt == VT_R4 || vt == VT_R8 || vt == VT_DATE)
    return StoreReal(out, vt, n.is_real ? n.real : static_cast<double>(n.whole));
  if (vt == VT_BSTR)
    return StoreBstr(out, n.is_real ? qcompat::FormatReal(n.real, n.single ? 7 : 15) : qcompat::FormatInteger(n.whole));
  return DISP_E_TYPEMISMATCH;
}

bool NumberOf(const VARIANT* src, Number* n) {
  switch (src->vt) {
    case VT_EMPTY: n->whole = 0; return true;
    case VT_BOOL: n->whole = src->boolVal ? -1 : 0; n->from_bool = true; return true;
    case VT_I1: n->whole = static_cast<signed char>(src->cVal); return true;
    case VT_I2: n->whole = src->iVal; return true;
    case VT_I4: n->whole = src->lVal; return true;
    case VT_INT: n->whole = src->intVal; return true;
    case VT_I8: n->whole = src->llVal; return true;
    case VT_UI1: n->whole = src->bVal; return true;
    case VT_UI2: n->whole = src->uiVal; return true;
    case VT_UI4: n->whole = src->ulVal; return true;
    case VT_UINT: n->whole = src->uintVal; return true;
    case VT_UI8: n->whole = src->ullVal; return true;
    case VT_R4: n->is_real = true; n->real = src->fltVal; n->single = true; return true;
    case VT_R8: n->is_real = true; n->real = src->dblVal; return true;
    case VT_DATE: n->is_real = true; n->real = src->date; return true;
    default: return false;
  }
}

std::u16string_view TextOf(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

bool EqualsIgnoringCase(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (QCompatFoldAscii(text[i]) != QCompatFoldAscii(word[i])) return false;
  return true;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

HRESULT FromText(VARIANT* out, BSTR b, VARTYPE vt) {
  const std::u16string_view text = TextOf(b);
  if (vt == VT_BOOL) {
    const std::u16string_view word = TrimBlanks(text);
    if (EqualsIgnoringCase(word, u"True") || EqualsIgnoringCase(word, u"False")) {
      out->vt = VT_BOOL;
      out->boolVal = QCompatFoldAscii(word[0]) == u't' ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  long long plain = 0;
  if (IsIntegerType(vt) && qcompat::ParsePlainInteger(text, &plain)) return StoreInteger(out, vt, plain);
  Number n;
  qcompat::ParsedNumber parsed;
  if (!qcompat::ParseNumberText(text, &parsed)) return DISP_E_TYPEMISMATCH;
  if (IsIntegerType(vt)) {
    if (!qcompat::RoundToInteger(parsed, &n.whole)) return DISP_E_OVERFLOW;
  } else if (vt == VT_BOOL) {
    n.whole = parsed.digits.empty() ? 0 : 1;
  } else {
    n.is_real = true;
    if (!qcompat::ToDouble(parsed, &n.real)) return DISP_E_OVERFLOW;
  }
  return FromNumber(out, n, vt);
}

HRESULT QueryInto(VARIANT* out, IUnknown* object, REFIID riid, VARTYPE vt) {
  out->vt = vt;
  out->punkVal = nullptr;
  if (!object) return S_OK;
  void* result = nullptr;
  const HRESULT hr = object->QueryInterface(riid, &result);
  if (FAILED(hr) || !result) {
    out->vt = VT_EMPTY;
    return E_NOINTERFACE;
  }
  out->punkVal = static_cast<IUnknown*>(result);
  return S_OK;
}

HRESULT Coerce(VARIANT* out, const VARIANT* src, LCID lcid, USHORT wFlags, VARTYPE vt);

// An object's value: its default member, read as a property or called as a method.
HRESULT FromObjectValue(VARIANT* out, IDispatch* object, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if ((wFlags & VARIANT_NOVALUEPROP) || !object) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &value,
                              nullptr, nullptr);
  if (FAILED(hr)) {
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  // A value that is itself an object is not followed further.
  VARIANT plain;
  VariantInit(&plain);
  hr = VariantCopyInd(&plain, &value);
  VariantClear(&value);
  if (SUCCEEDED(hr)) hr = Coerce(out, &plain, lcid, static_cast<USHORT>(wFlags | VARIANT_NOVALUEPROP), vt);
  VariantClear(&plain);
  return hr;
}

// `src` is plain (not by reference); `out` is empty and receives the result only on success.
HRESULT Coerce(VARIANT* out, const VARIANT* src, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (src->vt == vt) return VariantCopy(out, src);
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    if (src->vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  switch (src->vt) {
    case VT_DISPATCH:
      if (vt == VT_UNKNOWN) return QueryInto(out, src->pdispVal, IID_IUnknown, VT_UNKNOWN);
      return FromObjectValue(out, src->pdispVal, lcid, wFlags, vt);
    case VT_UNKNOWN:
      if (vt == VT_DISPATCH) return QueryInto(out, src->punkVal, IID_IDispatch, VT_DISPATCH);
      return DISP_E_TYPEMISMATCH;
    case VT_BSTR:
      return FromText(out, src->bstrVal, vt);
    case VT_BOOL:
      if (vt == VT_BSTR) {
        const bool words = wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL);
        const char16_t* text = src->boolVal ? (words ? u"True" : u"-1") : (words ? u"False" : u"0");
        return StoreBstr(out, text);
      }
      break;
    case VT_EMPTY:
      if (vt == VT_BSTR) return StoreBstr(out, std::u16string());
      break;
    default:
      break;
  }
  Number n;
  if (!NumberOf(src, &n)) return DISP_E_TYPEMISMATCH;
  return FromNumber(out, n, vt);
}


// Both exported forms call this directly, not one through the other's exported entry.
HRESULT ChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  // The common case, a plain integer in text to an integer type, straight to its result: the
  // same steps as below with none of the checks that cannot fail for these two types.
  long long whole = 0;
  if (pvarSrc->vt == VT_BSTR && IsIntegerType(vt) && qcompat::ParsePlainInteger(TextOf(pvarSrc->bstrVal), &whole)) {
    // Stored straight into the destination once it may change: a result built aside and copied
    // over would be read back before its narrow stores have landed.
    __int128 lo, hi;
    IntegerRange(vt, &lo, &hi);
    if (whole < lo || whole > hi) return DISP_E_OVERFLOW;
    const HRESULT hr = pvargDest->vt == VT_EMPTY ? S_OK : VariantClear(pvargDest);  // the text was read already
    if (FAILED(hr)) return hr;
    pvargDest->wReserved1 = pvargDest->wReserved2 = pvargDest->wReserved3 = 0;
    return StoreInteger(pvargDest, vt, whole);
  }
  if (!qcompat::IsValidVariantType(pvarSrc->vt) || !qcompat::IsPlainVariantType(vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  plain.vt = VT_EMPTY;  // cleared below only when a reference was followed into it
  const VARIANT* src = pvarSrc;
  if (pvarSrc->vt & VT_BYREF) {
    HRESULT hr = VariantCopyInd(&plain, pvarSrc);
    // A reference to a VARIANT that itself holds a reference needs a second step.
    if (SUCCEEDED(hr) && (plain.vt & VT_BYREF)) hr = VariantCopyInd(&plain, &plain);
    if (FAILED(hr)) return hr;
    src = &plain;
  }
  // Built aside, so that a failure leaves the destination as it was and the source may be the
  // destination.
  VARIANT result;
  result.vt = VT_EMPTY;
  result.wReserved1 = result.wReserved2 = result.wReserved3 = 0;
  HRESULT hr = Coerce(&result, src, lcid, wFlags, vt);
  if (plain.vt != VT_EMPTY) VariantClear(&plain);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = pvargDest->vt == VT_EMPTY ? S_OK : VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
  return S_OK;
}

}  // namespace

STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  return ChangeType(pvargDest, pvarSrc, lcid, wFlags, vt);
}

STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return ChangeType(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
