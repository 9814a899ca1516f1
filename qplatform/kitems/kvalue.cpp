// CKValue: what a value may be, how an argument becomes one, and its copies.
#include "kvalue.h"

#include <cstring>

#include "kitemserrors.h"
#include "qcompat/atl/atl.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kvalue")

// The VARIANT functions' source parameters are not const in every SDK's declarations; they are
// not changed, hence the casts below.

namespace {

bool IsScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL:
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_BSTR: case VT_ERROR: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void RaiseType(const CQWString& strWhat, VARTYPE vt, int nLine) {
  CQException exception(strWhat.c_str(), KERR_VALUE_TYPE, QSOURCEFILE, nLine, _T("CKValue::FromArgument"));
  exception.AddValue(_T("VariantType"), KVarTypeName(vt).c_str());
  throw exception;
}

// One level of reference removed; a reference to a VARIANT that itself holds a reference needs a
// second. What is left must be a plain value.
void Dereference(const VARIANT& var, ATL::CComVariant& plain) {
  HRESULT hr = VariantCopyInd(&plain, const_cast<VARIANT*>(&var));
  if (SUCCEEDED(hr) && (plain.vt & VT_BYREF)) hr = VariantCopyInd(&plain, &plain);
  if (FAILED(hr) || (plain.vt & VT_BYREF)) {
    RaiseType(_T("The by-reference value of type ") + KVarTypeName(var.vt) +
                  _T(" cannot be read (a null reference, or a reference to a reference); pass the value itself."),
              var.vt, __LINE__);
  }
}

// A DECIMAL whose scale and sign the XML form can write back bit for bit.
bool IsValidDecimal(const DECIMAL& dec) { return dec.scale <= 28 && (dec.sign == 0 || dec.sign == DECIMAL_NEG); }

}  // namespace

CKValue::CKValue() noexcept { VariantInit(&m_var); }

CKValue::~CKValue() { VariantClear(&m_var); }

CKValue::CKValue(const CKValue& other) : m_pObject(other.m_pObject) {
  VariantInit(&m_var);
  const HRESULT hr = VariantCopy(&m_var, const_cast<VARIANT*>(&other.m_var));
  if (FAILED(hr)) {
    throw CQException(_T("A value could not be copied (out of memory)."), hr, QSOURCEFILE, __LINE__,
                      _T("CKValue::CKValue"));
  }
}

CKValue& CKValue::operator=(const CKValue& other) {
  if (this != &other) {
    CKValue copy(other);
    Swap(copy);
  }
  return *this;
}

CKValue::CKValue(CKValue&& other) noexcept : m_var(other.m_var), m_pObject(std::move(other.m_pObject)) {
  VariantInit(&other.m_var);
}

CKValue& CKValue::operator=(CKValue&& other) noexcept {
  if (this != &other) {
    CKValue moved(std::move(other));
    Swap(moved);
  }
  return *this;
}

void CKValue::Swap(CKValue& other) noexcept {
  VARIANT var;
  std::memcpy(static_cast<void*>(&var), &m_var, sizeof var);
  std::memcpy(static_cast<void*>(&m_var), &other.m_var, sizeof var);
  std::memcpy(static_cast<void*>(&other.m_var), &var, sizeof var);
  std::swap(m_pObject.p, other.m_pObject.p);
}

CKValue CKValue::FromScalar(VARIANT& var) noexcept {
  CKValue value;
  std::memcpy(static_cast<void*>(&value.m_var), &var, sizeof var);
  VariantInit(&var);
  return value;
}

CKValue CKValue::FromObject(IDispatch* pDispatch, IKObjectInternal* pObject) noexcept {
  CKValue value;
  value.m_var.vt = VT_DISPATCH;
  value.m_var.pdispVal = pDispatch;
  pDispatch->AddRef();
  value.m_pObject = pObject;
  return value;
}

CKValue CKValue::FromArgument(const VARIANT& var, EForeignObjects foreign) {
  return QGuard(_T("CKValue::FromArgument"), QSOURCEFILE, __LINE__, [&] {
    ATL::CComVariant dereferenced;
    const VARIANT* p = &var;
    if (var.vt & VT_BYREF) {
      Dereference(var, dereferenced);
      p = &dereferenced;
    }
    const VARTYPE vt = p->vt;
    if (vt & VT_ARRAY) {
      RaiseType(_T("An array (") + KVarTypeName(vt) +
                    _T(") has no XML form; add its elements to a KItemsLib.KEnum and store that instead."),
                vt, __LINE__);
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      CKValue value;
      IUnknown* pUnknown = p->punkVal;
      if (pUnknown) {
        IKObjectInternal* pObject = nullptr;
        if (SUCCEEDED(pUnknown->QueryInterface(IID_IKObjectInternal, reinterpret_cast<void**>(&pObject))) && pObject) {
          value.m_pObject.Attach(pObject);
          IDispatch* pDispatch = nullptr;
          const HRESULT hr = pUnknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&pDispatch));
          if (FAILED(hr) || !pDispatch) {
            throw CQException(_T("An object of the items library did not give its IDispatch."), hr, QSOURCEFILE,
                              __LINE__, _T("CKValue::FromArgument"));
          }
          value.m_var.vt = VT_DISPATCH;
          value.m_var.pdispVal = pDispatch;
          return value;
        }
      }
      if (foreign == FOREIGN_REFUSED) {
        RaiseType(pUnknown
                      ? _T("The value is an object of another component (") + KVarTypeName(vt) +
                            _T("); an item holds only plain values and KItemsLib.KItem or KItemsLib.KEnum objects.")
                      : _T("The value is an empty object reference (") + KVarTypeName(vt) +
                            _T(", Nothing); store Empty or Null for no value."),
                  vt, __LINE__);
      }
      value.m_var.vt = vt;
      value.m_var.punkVal = pUnknown;
      if (pUnknown) pUnknown->AddRef();
      return value;
    }
    if (!IsScalarType(vt)) {
      RaiseType(_T("The items library cannot hold a value of type ") + KVarTypeName(vt) +
                    _T("; store a number, text, date, currency, decimal, boolean, error code, Empty, Null, or a ")
                    _T("KItemsLib object."),
                vt, __LINE__);
    }
    if (vt == VT_DECIMAL && !IsValidDecimal(p->decVal)) {
      RaiseType(_T("The DECIMAL value is not valid (its scale is above 28 or its sign byte is neither 0 nor 0x80)."),
                vt, __LINE__);
    }
    CKValue value;
    const HRESULT hr = VariantCopy(&value.m_var, const_cast<VARIANT*>(p));
    if (FAILED(hr)) {
      throw CQException(_T("A value could not be copied (out of memory)."), hr, QSOURCEFILE, __LINE__,
                        _T("CKValue::FromArgument"));
    }
    // Any other non-zero boolean reads as true: stored as the one true value, as written back.
    if (vt == VT_BOOL && value.m_var.boolVal != VARIANT_FALSE) value.m_var.boolVal = VARIANT_TRUE;
    return value;
  });
}

void CKValue::CopyTo(VARIANT* pvar) const {
  VariantInit(pvar);
  const HRESULT hr = VariantCopy(pvar, const_cast<VARIANT*>(&m_var));
  if (FAILED(hr)) {
    throw CQException(_T("A value could not be copied (out of memory)."), hr, QSOURCEFILE, __LINE__,
                      _T("CKValue::CopyTo"));
  }
}

CQWString KVarTypeName(VARTYPE vt) {
#define KVT(type) {type, _T(#type)}
  static const struct {
    VARTYPE vt;
    LPCWSTR psz;
  } kNames[] = {
      KVT(VT_EMPTY),       KVT(VT_NULL),        KVT(VT_I2),          KVT(VT_I4),          KVT(VT_R4),
      KVT(VT_R8),          KVT(VT_CY),          KVT(VT_DATE),        KVT(VT_BSTR),        KVT(VT_DISPATCH),
      KVT(VT_ERROR),       KVT(VT_BOOL),        KVT(VT_VARIANT),     KVT(VT_UNKNOWN),     KVT(VT_DECIMAL),
      KVT(VT_I1),          KVT(VT_UI1),         KVT(VT_UI2),         KVT(VT_UI4),         KVT(VT_I8),
      KVT(VT_UI8),         KVT(VT_INT),         KVT(VT_UINT),        KVT(VT_VOID),        KVT(VT_HRESULT),
      KVT(VT_PTR),         KVT(VT_SAFEARRAY),   KVT(VT_CARRAY),      KVT(VT_LPSTR),       KVT(VT_LPWSTR),
      KVT(VT_RECORD),      KVT(VT_INT_PTR),     KVT(VT_UINT_PTR),    KVT(VT_FILETIME),    KVT(VT_BLOB),
      KVT(VT_CLSID),       KVT(VT_USERDEFINED),
  };
#undef KVT
  CQWString text;
  if (vt & VT_VECTOR) text += _T("VT_VECTOR | ");
  if (vt & VT_ARRAY) text += _T("VT_ARRAY | ");
  if (vt & VT_BYREF) text += _T("VT_BYREF | ");
  const VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  for (const auto& name : kNames) {
    if (name.vt == base) return text + name.psz;
  }
  WCHAR sz[24] = {};
  _snwprintf(sz, 24, _T("VARTYPE 0x%04X"), static_cast<unsigned>(base));
  return text + sz;
}
