// The scalar types of the XML form: their element names, texts and readers.
#include "kvaluetext.h"

#include <climits>
#include <cstdint>
#include <new>

#include "kdatetext.h"
#include "knumbertext.h"
#include "qcompat/com/com.h"

namespace {

struct SKScalarType {
  VARTYPE vt;
  LPCWSTR pszElement;
  LONGLONG lo;  // integer types: the range
  ULONGLONG hi;
};

const SKScalarType kScalarTypes[] = {
    {VT_EMPTY, _T("empty"), 0, 0},
    {VT_NULL, _T("null"), 0, 0},
    {VT_I1, _T("i1"), INT8_MIN, INT8_MAX},
    {VT_I2, _T("i2"), INT16_MIN, INT16_MAX},
    {VT_I4, _T("i4"), INT32_MIN, INT32_MAX},
    {VT_I8, _T("i8"), INT64_MIN, INT64_MAX},
    {VT_INT, _T("int"), INT32_MIN, INT32_MAX},
    {VT_UI1, _T("ui1"), 0, UINT8_MAX},
    {VT_UI2, _T("ui2"), 0, UINT16_MAX},
    {VT_UI4, _T("ui4"), 0, UINT32_MAX},
    {VT_UI8, _T("ui8"), 0, UINT64_MAX},
    {VT_UINT, _T("uint"), 0, UINT32_MAX},
    {VT_R4, _T("r4"), 0, 0},
    {VT_R8, _T("r8"), 0, 0},
    {VT_CY, _T("cy"), 0, 0},
    {VT_DATE, _T("date"), 0, 0},
    {VT_BOOL, _T("bool"), 0, 0},
    {VT_BSTR, _T("bstr"), 0, 0},
    {VT_ERROR, _T("error"), 0, 0},
    {VT_DECIMAL, _T("decimal"), 0, 0},
};

const SKScalarType* Find(VARTYPE vt) {
  for (const SKScalarType& type : kScalarTypes)
    if (type.vt == vt) return &type;
  return nullptr;
}

bool IsSigned(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_INT; }
bool IsUnsigned(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT; }

LONGLONG SignedOf(const VARIANT& var) {
  switch (var.vt) {
    case VT_I1: return var.cVal;
    case VT_I2: return var.iVal;
    case VT_I4: return var.lVal;
    case VT_INT: return var.intVal;
    default: return var.llVal;
  }
}

ULONGLONG UnsignedOf(const VARIANT& var) {
  switch (var.vt) {
    case VT_UI1: return var.bVal;
    case VT_UI2: return var.uiVal;
    case VT_UI4: return var.ulVal;
    case VT_UINT: return var.uintVal;
    default: return var.ullVal;
  }
}

void StoreSigned(VARIANT& var, LONGLONG n) {
  switch (var.vt) {
    case VT_I1: var.cVal = static_cast<CHAR>(n); break;
    case VT_I2: var.iVal = static_cast<SHORT>(n); break;
    case VT_I4: var.lVal = static_cast<LONG>(n); break;
    case VT_INT: var.intVal = static_cast<INT>(n); break;
    default: var.llVal = n; break;
  }
}

void StoreUnsigned(VARIANT& var, ULONGLONG n) {
  switch (var.vt) {
    case VT_UI1: var.bVal = static_cast<BYTE>(n); break;
    case VT_UI2: var.uiVal = static_cast<USHORT>(n); break;
    case VT_UI4: var.ulVal = static_cast<ULONG>(n); break;
    case VT_UINT: var.uintVal = static_cast<UINT>(n); break;
    default: var.ullVal = n; break;
  }
}

CQWString Expected(const SKScalarType& type) {
  if (IsSigned(type.vt))
    return _T("a whole number from ") + KSignedText(type.lo) + _T(" to ") + KSignedText(static_cast<LONGLONG>(type.hi));
  if (IsUnsigned(type.vt)) return _T("a whole number from 0 to ") + KUnsignedText(type.hi);
  switch (type.vt) {
    case VT_R4:
    case VT_R8: return _T("a number such as -1.5 or 2.5e-3, or INF, -INF, NaN or NaN(0x...) with the bits of a NaN");
    case VT_CY: return _T("an amount from -922337203685477.5808 to 922337203685477.5807 with at most four decimals");
    case VT_DATE:
      return _T("a date YYYY-MM-DD or YYYY-MM-DDThh:mm:ss (years 100 to 9999), or a day number since 1899-12-30");
    case VT_BOOL: return _T("true or false");
    case VT_ERROR: return _T("an error code, 0x and up to eight hexadecimal digits");
    case VT_DECIMAL: return _T("a decimal number below 2^96 in its digits, with at most 28 decimals");
    default: return _T("no text");
  }
}

}  // namespace

LPCWSTR KScalarElement(VARTYPE vt) {
  const SKScalarType* type = Find(vt);
  return type ? type->pszElement : nullptr;
}

bool KScalarType(CQWStringView element, VARTYPE& vt) {
  for (const SKScalarType& type : kScalarTypes) {
    if (element == type.pszElement) {
      vt = type.vt;
      return true;
    }
  }
  return false;
}

CQWString KScalarText(const VARIANT& var) {
  if (IsSigned(var.vt)) return KSignedText(SignedOf(var));
  if (IsUnsigned(var.vt)) return KUnsignedText(UnsignedOf(var));
  switch (var.vt) {
    case VT_R4: return KFloatText(var.fltVal);
    case VT_R8: return KDoubleText(var.dblVal);
    case VT_CY: return KCurrencyText(var.cyVal);
    case VT_DATE: return KDateText(var.date);
    case VT_BOOL: return var.boolVal ? _T("true") : _T("false");
    case VT_BSTR: return CQWString(var.bstrVal ? var.bstrVal : _T(""), SysStringLen(var.bstrVal));
    case VT_ERROR: return KErrorCodeText(var.scode);
    case VT_DECIMAL: return KDecimalText(var.decVal);
    default: return CQWString();
  }
}

bool KParseScalar(VARTYPE vt, CQWStringView text, VARIANT& var, CQWString& strExpected) {
  const SKScalarType* type = Find(vt);
  if (!type) return false;
  VariantInit(&var);
  bool ok = false;
  if (IsSigned(vt)) {
    LONGLONG n = 0;
    ok = KParseSigned(text, type->lo, static_cast<LONGLONG>(type->hi), n);
    var.vt = vt;
    StoreSigned(var, n);
  } else if (IsUnsigned(vt)) {
    ULONGLONG n = 0;
    ok = KParseUnsigned(text, type->hi, n);
    var.vt = vt;
    StoreUnsigned(var, n);
  } else {
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL: ok = text.empty(); break;
      case VT_R4: ok = KParseFloat(text, var.fltVal); break;
      case VT_R8: ok = KParseDouble(text, var.dblVal); break;
      case VT_CY: ok = KParseCurrency(text, var.cyVal); break;
      case VT_DATE: ok = KParseDate(text, var.date); break;
      case VT_BOOL:
        ok = text == _T("true") || text == _T("false");
        var.boolVal = text == _T("true") ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case VT_ERROR: ok = KParseErrorCode(text, var.scode); break;
      case VT_DECIMAL: ok = KParseDecimal(text, var.decVal); break;
      case VT_BSTR:
        var.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!var.bstrVal) throw std::bad_alloc();
        ok = true;
        break;
      default: break;
    }
    var.vt = vt;  // after the DECIMAL, which shares vt's place
  }
  if (!ok) {
    VariantClear(&var);
    strExpected = Expected(*type);
  }
  return ok;
}
