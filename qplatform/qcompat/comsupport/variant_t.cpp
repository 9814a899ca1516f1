// _variant_t: construction, extraction, assignment and comparison.
#include "qcompat/comsupport/variant_t.h"

#include <cstring>
#include <utility>

#include "qcompat/com/bstr.h"
#include "qcompat/comsupport/issueerror.h"

namespace {

void Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// src as vt, converted on a copy.
_variant_t As(const VARIANT& src, VARTYPE vt) {
  _variant_t converted;
  Check(VariantChangeType(&converted, &src, 0, vt));
  return converted;
}

BSTR NewBstr(const WCHAR* text) {
  if (!text) return nullptr;
  BSTR b = SysAllocString(text);
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

}  // namespace

_variant_t::_variant_t() noexcept { VariantInit(this); }

_variant_t::_variant_t(const VARIANT& varSrc) {
  VariantInit(this);
  Check(VariantCopy(this, &varSrc));
}

_variant_t::_variant_t(const VARIANT* pSrc) {
  VariantInit(this);
  if (!pSrc) _com_issue_error(E_POINTER);
  Check(VariantCopy(this, pSrc));
}

_variant_t::_variant_t(const _variant_t& varSrc) : tagVARIANT() {
  VariantInit(this);
  Check(VariantCopy(this, &varSrc));
}

_variant_t::_variant_t(_variant_t&& varSrc) noexcept : tagVARIANT() {
  std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
  varSrc.vt = VT_EMPTY;
}

_variant_t::_variant_t(VARIANT& varSrc, bool fCopy) {
  VariantInit(this);
  if (fCopy) {
    Check(VariantCopy(this, &varSrc));
  } else {
    std::memcpy(static_cast<VARIANT*>(this), &varSrc, sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
  }
}

_variant_t::_variant_t(short sSrc, VARTYPE vtSrc) {
  VariantInit(this);
  if (vtSrc == VT_BOOL) {
    vt = VT_BOOL;
    boolVal = sSrc ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (vtSrc == VT_I2) {
    vt = VT_I2;
    iVal = sSrc;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(LONG lSrc, VARTYPE vtSrc) {
  VariantInit(this);
  switch (vtSrc) {
    case VT_I4:
      vt = VT_I4;
      lVal = lSrc;
      break;
    case VT_ERROR:
      vt = VT_ERROR;
      scode = lSrc;
      break;
    case VT_BOOL:
      vt = VT_BOOL;
      boolVal = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(float fltSrc) noexcept {
  VariantInit(this);
  vt = VT_R4;
  fltVal = fltSrc;
}

_variant_t::_variant_t(double dblSrc, VARTYPE vtSrc) {
  VariantInit(this);
  if (vtSrc == VT_R8) {
    vt = VT_R8;
    dblVal = dblSrc;
  } else if (vtSrc == VT_DATE) {
    vt = VT_DATE;
    date = dblSrc;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(const CY& cySrc) noexcept {
  VariantInit(this);
  vt = VT_CY;
  cyVal = cySrc;
}

_variant_t::_variant_t(const _bstr_t& bstrSrc) {
  VariantInit(this);
  bstrVal = bstrSrc.copy(true);
  if (!bstrVal && bstrSrc.length() != 0) _com_issue_error(E_OUTOFMEMORY);
  vt = VT_BSTR;
}

_variant_t::_variant_t(const WCHAR* pSrc) {
  VariantInit(this);
  bstrVal = NewBstr(pSrc);
  vt = VT_BSTR;
}

_variant_t::_variant_t(const char* pSrc) {
  VariantInit(this);
  SetString(pSrc);
}

_variant_t::_variant_t(IDispatch* pSrc, bool fAddRef) noexcept {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = pSrc;
  if (pSrc && fAddRef) pSrc->AddRef();
}

_variant_t::_variant_t(bool boolSrc) noexcept {
  VariantInit(this);
  vt = VT_BOOL;
  boolVal = boolSrc ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(IUnknown* pSrc, bool fAddRef) noexcept {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = pSrc;
  if (pSrc && fAddRef) pSrc->AddRef();
}

_variant_t::_variant_t(const DECIMAL& decSrc) noexcept {
  VariantInit(this);
  decVal = decSrc;  // overlays vt, which is set after
  vt = VT_DECIMAL;
}

_variant_t::_variant_t(BYTE bSrc) noexcept {
  VariantInit(this);
  vt = VT_UI1;
  bVal = bSrc;
}

_variant_t::_variant_t(char cSrc) noexcept {
  VariantInit(this);
  vt = VT_I1;
  cVal = cSrc;
}

_variant_t::_variant_t(unsigned short usSrc) noexcept {
  VariantInit(this);
  vt = VT_UI2;
  uiVal = usSrc;
}

_variant_t::_variant_t(ULONG ulSrc) noexcept {
  VariantInit(this);
  vt = VT_UI4;
  ulVal = ulSrc;
}

_variant_t::_variant_t(LONGLONG i8Src) noexcept {
  VariantInit(this);
  vt = VT_I8;
  llVal = i8Src;
}

_variant_t::_variant_t(ULONGLONG ui8Src) noexcept {
  VariantInit(this);
  vt = VT_UI8;
  ullVal = ui8Src;
}

_variant_t::~_variant_t() noexcept { VariantClear(this); }

// Extraction: the value itself when the type matches, else a converted copy's.
#define QCOMPAT_VARIANT_EXTRACT(Type, Vt, member)      \
  _variant_t::operator Type() const {                  \
    if (vt == (Vt)) return member;                     \
    return As(*this, (Vt)).member;                     \
  }
QCOMPAT_VARIANT_EXTRACT(short, VT_I2, iVal)
QCOMPAT_VARIANT_EXTRACT(LONG, VT_I4, lVal)
QCOMPAT_VARIANT_EXTRACT(float, VT_R4, fltVal)
QCOMPAT_VARIANT_EXTRACT(double, VT_R8, dblVal)
QCOMPAT_VARIANT_EXTRACT(CY, VT_CY, cyVal)
QCOMPAT_VARIANT_EXTRACT(BYTE, VT_UI1, bVal)
QCOMPAT_VARIANT_EXTRACT(char, VT_I1, cVal)
QCOMPAT_VARIANT_EXTRACT(unsigned short, VT_UI2, uiVal)
QCOMPAT_VARIANT_EXTRACT(ULONG, VT_UI4, ulVal)
QCOMPAT_VARIANT_EXTRACT(LONGLONG, VT_I8, llVal)
QCOMPAT_VARIANT_EXTRACT(ULONGLONG, VT_UI8, ullVal)
#undef QCOMPAT_VARIANT_EXTRACT

_variant_t::operator bool() const {
  if (vt == VT_BOOL) return boolVal != VARIANT_FALSE;
  return As(*this, VT_BOOL).boolVal != VARIANT_FALSE;
}

_variant_t::operator DECIMAL() const {
  if (vt == VT_DECIMAL) {
    DECIMAL d = decVal;
    d.wReserved = 0;  // the slot vt occupies
    return d;
  }
  DECIMAL d = As(*this, VT_DECIMAL).decVal;
  d.wReserved = 0;
  return d;
}

_variant_t::operator _bstr_t() const {
  if (vt == VT_BSTR) return _bstr_t(bstrVal, true);
  _variant_t converted = As(*this, VT_BSTR);
  return _bstr_t(converted.Detach().bstrVal, false);
}

_variant_t::operator IDispatch*() const {
  if (vt == VT_DISPATCH) {
    if (pdispVal) pdispVal->AddRef();
    return pdispVal;
  }
  _variant_t converted = As(*this, VT_DISPATCH);
  return converted.Detach().pdispVal;
}

_variant_t::operator IUnknown*() const {
  if (vt == VT_UNKNOWN) {
    if (punkVal) punkVal->AddRef();
    return punkVal;
  }
  _variant_t converted = As(*this, VT_UNKNOWN);
  return converted.Detach().punkVal;
}

_variant_t& _variant_t::operator=(const VARIANT& varSrc) {
  Check(VariantCopy(this, &varSrc));
  return *this;
}

_variant_t& _variant_t::operator=(const VARIANT* pSrc) {
  if (!pSrc) _com_issue_error(E_POINTER);
  return *this = *pSrc;
}

_variant_t& _variant_t::operator=(const _variant_t& varSrc) {
  if (this != &varSrc) Check(VariantCopy(this, &varSrc));
  return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& varSrc) noexcept {
  if (this != &varSrc) {
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
  }
  return *this;
}

// Scalar assignment: the old value is cleared first, then the new type and value are set.
#define QCOMPAT_VARIANT_ASSIGN(Type, Vt, member) \
  _variant_t& _variant_t::operator=(Type value) { \
    Clear();                                      \
    vt = (Vt);                                    \
    member = value;                               \
    return *this;                                 \
  }
QCOMPAT_VARIANT_ASSIGN(short, VT_I2, iVal)
QCOMPAT_VARIANT_ASSIGN(LONG, VT_I4, lVal)
QCOMPAT_VARIANT_ASSIGN(float, VT_R4, fltVal)
QCOMPAT_VARIANT_ASSIGN(double, VT_R8, dblVal)
QCOMPAT_VARIANT_ASSIGN(const CY&, VT_CY, cyVal)
QCOMPAT_VARIANT_ASSIGN(BYTE, VT_UI1, bVal)
QCOMPAT_VARIANT_ASSIGN(char, VT_I1, cVal)
QCOMPAT_VARIANT_ASSIGN(unsigned short, VT_UI2, uiVal)
QCOMPAT_VARIANT_ASSIGN(ULONG, VT_UI4, ulVal)
QCOMPAT_VARIANT_ASSIGN(LONGLONG, VT_I8, llVal)
QCOMPAT_VARIANT_ASSIGN(ULONGLONG, VT_UI8, ullVal)
#undef QCOMPAT_VARIANT_ASSIGN

_variant_t& _variant_t::operator=(bool boolSrc) {
  Clear();
  vt = VT_BOOL;
  boolVal = boolSrc ? VARIANT_TRUE : VARIANT_FALSE;
  return *this;
}

_variant_t& _variant_t::operator=(const DECIMAL& decSrc) {
  Clear();
  decVal = decSrc;
  vt = VT_DECIMAL;
  return *this;
}

_variant_t& _variant_t::operator=(const _bstr_t& bstrSrc) {
  BSTR copy = bstrSrc.copy(true);
  if (!copy && bstrSrc.length() != 0) _com_issue_error(E_OUTOFMEMORY);
  Clear();
  vt = VT_BSTR;
  bstrVal = copy;
  return *this;
}

_variant_t& _variant_t::operator=(const WCHAR* pSrc) {
  BSTR copy = NewBstr(pSrc);
  Clear();
  vt = VT_BSTR;
  bstrVal = copy;
  return *this;
}

_variant_t& _variant_t::operator=(const char* pSrc) {
  SetString(pSrc);
  return *this;
}

_variant_t& _variant_t::operator=(IDispatch* pSrc) {
  // AddRef first: pSrc may be the value being replaced.
  if (pSrc) pSrc->AddRef();
  Clear();
  vt = VT_DISPATCH;
  pdispVal = pSrc;
  return *this;
}

_variant_t& _variant_t::operator=(IUnknown* pSrc) {
  if (pSrc) pSrc->AddRef();
  Clear();
  vt = VT_UNKNOWN;
  punkVal = pSrc;
  return *this;
}

bool _variant_t::operator==(const VARIANT& varSrc) const noexcept {
  if (this == &varSrc) return true;
  if (vt != varSrc.vt) return false;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR: {
      const UINT n = SysStringByteLen(bstrVal);
      return n == SysStringByteLen(varSrc.bstrVal) && (n == 0 || std::memcmp(bstrVal, varSrc.bstrVal, n) == 0);
    }
    case VT_R4:
      return fltVal == varSrc.fltVal;
    case VT_R8:
    case VT_DATE:
      return dblVal == varSrc.dblVal;
    case VT_DECIMAL:
      return std::memcmp(reinterpret_cast<const BYTE*>(&decVal) + 2, reinterpret_cast<const BYTE*>(&varSrc.decVal) + 2,
                         sizeof(DECIMAL) - 2) == 0;
    case VT_I1:
    case VT_UI1:
      return bVal == varSrc.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return iVal == varSrc.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return lVal == varSrc.lVal;
    default:
      // 64-bit values, currency, interfaces and references: the value word itself.
      return llVal == varSrc.llVal;
  }
}

bool _variant_t::operator==(const VARIANT* pSrc) const noexcept { return pSrc && *this == *pSrc; }

bool _variant_t::operator!=(const VARIANT& varSrc) const noexcept { return !(*this == varSrc); }

bool _variant_t::operator!=(const VARIANT* pSrc) const noexcept { return !(*this == pSrc); }

void _variant_t::Clear() { Check(VariantClear(this)); }

void _variant_t::Attach(VARIANT& varSrc) {
  Clear();
  std::memcpy(static_cast<VARIANT*>(this), &varSrc, sizeof(VARIANT));
  varSrc.vt = VT_EMPTY;
}

VARIANT _variant_t::Detach() noexcept {
  VARIANT out;
  std::memcpy(&out, static_cast<VARIANT*>(this), sizeof(VARIANT));
  vt = VT_EMPTY;
  return out;
}

VARIANT& _variant_t::GetVARIANT() noexcept { return *this; }

VARIANT* _variant_t::GetAddress() {
  Clear();
  return this;
}

void _variant_t::ChangeType(VARTYPE vartype, const _variant_t* pSrc) {
  if (!pSrc) pSrc = this;
  if (pSrc != this || vartype != vt) Check(VariantChangeType(this, pSrc, 0, vartype));
}

void _variant_t::SetString(const char* pSrc) {
  // _bstr_t converts from the ANSI code page and throws on failure.
  const _bstr_t text(pSrc);
  *this = text;
}
