// DispCallFunc through libffi. Arguments are read from the VARIANTs' value field in the width of
// the type asked for; VARIANT and DECIMAL travel as the structs the compiler passes by value
// (24 bytes: in memory on the stack; 16 bytes of integers: two registers).
#include "qcompat/com/dispcall.h"

#include <ffi.h>

#include <cstring>
#include <vector>

#include "qcompat/base/errorcodes.h"

namespace {

ffi_type* g_variantElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                 &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type g_variantType = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, g_variantElements};

ffi_type* g_decimalElements[] = {&ffi_type_uint16, &ffi_type_uint8, &ffi_type_uint8, &ffi_type_uint32,
                                 &ffi_type_uint64, nullptr};
ffi_type g_decimalType = {sizeof(DECIMAL), alignof(DECIMAL), FFI_TYPE_STRUCT, g_decimalElements};

// The libffi type of a value of VARTYPE vt, null for one that cannot be passed or returned.
ffi_type* TypeOf(VARTYPE vt) {
  if (vt & (VT_BYREF | VT_ARRAY)) return &ffi_type_pointer;
  switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2: return &ffi_type_sint16;
    case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT: return &ffi_type_uint32;
    case VT_I8:
    case VT_CY: return &ffi_type_sint64;  // CY is an 8-byte integer union: one register
    case VT_UI8: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8:
    case VT_DATE: return &ffi_type_double;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_PTR:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_INT_PTR:
    case VT_UINT_PTR: return &ffi_type_pointer;
    case VT_VARIANT: return &g_variantType;
    case VT_DECIMAL: return &g_decimalType;
    default: return nullptr;
  }
}

// Where libffi reads argument `vt` from: the VARIANT itself for the types that fill it, else its
// value field, whose leading bytes hold every narrower value on this little-endian machine.
void* ValueOf(VARIANTARG* arg, VARTYPE vt) {
  if (vt == VT_VARIANT || vt == VT_DECIMAL) return arg;
  return &arg->llVal;
}

// Stores a result of libffi's return buffer (integers widened to a full register) as vtReturn.
void StoreResult(VARTYPE vt, const void* raw, VARIANT* out) {
  ffi_arg word;
  std::memcpy(&word, raw, sizeof word);
  if (vt == VT_VARIANT) {
    std::memcpy(out, raw, sizeof(VARIANT));
    return;
  }
  out->vt = vt;
  out->llVal = 0;
  if (vt & (VT_BYREF | VT_ARRAY)) {
    std::memcpy(&out->byref, raw, sizeof(void*));
    return;
  }
  switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(word); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(word); break;
    case VT_I2: out->iVal = static_cast<SHORT>(word); break;
    case VT_BOOL: out->boolVal = static_cast<VARIANT_BOOL>(word); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(word); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT: out->lVal = static_cast<LONG>(word); break;
    case VT_UI4:
    case VT_UINT: out->ulVal = static_cast<ULONG>(word); break;
    case VT_R4: std::memcpy(&out->fltVal, raw, sizeof(FLOAT)); break;
    case VT_R8:
    case VT_DATE: std::memcpy(&out->dblVal, raw, sizeof(DOUBLE)); break;
    case VT_DECIMAL: {
      DECIMAL value;
      std::memcpy(&value, raw, sizeof value);
      out->decVal = value;
      out->vt = VT_DECIMAL;
      break;
    }
    default: std::memcpy(&out->llVal, raw, sizeof(LONGLONG)); break;  // 64-bit integers, CY, pointers
  }
}

}  // namespace

STDAPI DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals,
                    VARTYPE* prgvt, VARIANTARG** prgpvarg, VARIANT* pvargResult) {
  if (cc != CC_STDCALL && cc != CC_CDECL) return E_INVALIDARG;
  if (!pvargResult || (cActuals && (!prgvt || !prgpvarg))) return E_INVALIDARG;
  void (*function)() = nullptr;
  if (pvInstance) {
    if (oVft % sizeof(void*) != 0) return E_INVALIDARG;
    void** table = *static_cast<void***>(pvInstance);
    function = reinterpret_cast<void (*)()>(table[oVft / sizeof(void*)]);
  } else {
    function = reinterpret_cast<void (*)()>(oVft);
  }
  if (!function) return E_INVALIDARG;

  const bool none = vtReturn == VT_EMPTY || vtReturn == VT_VOID;
  ffi_type* returnType = none ? &ffi_type_void : TypeOf(vtReturn);
  if (!returnType) return DISP_E_BADVARTYPE;

  const unsigned count = cActuals + (pvInstance ? 1 : 0);
  std::vector<ffi_type*> types;
  std::vector<void*> values;
  types.reserve(count);
  values.reserve(count);
  if (pvInstance) {
    types.push_back(&ffi_type_pointer);
    values.push_back(&pvInstance);
  }
  for (UINT i = 0; i < cActuals; ++i) {
    ffi_type* type = TypeOf(prgvt[i]);
    if (!type) return DISP_E_BADVARTYPE;
    if (!prgpvarg[i]) return E_INVALIDARG;
    types.push_back(type);
    values.push_back(ValueOf(prgpvarg[i], prgvt[i]));
  }

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, count, returnType, types.data()) != FFI_OK) return DISP_E_BADVARTYPE;
  // Large enough for a VARIANT returned by value and for any widened integer.
  alignas(16) unsigned char result[sizeof(VARIANT) + sizeof(ffi_arg)] = {};
  ffi_call(&cif, function, result, values.data());

  if (none) {
    pvargResult->vt = VT_EMPTY;
    return S_OK;
  }
  StoreResult(vtReturn, result, pvargResult);
  return S_OK;
}
