// DispCallFunc and PreparedCall through libffi. Arguments are read from the VARIANTs' value field
// in the width of the type asked for; VARIANT and DECIMAL travel as the structs the compiler passes
// by value (24 bytes: in memory on the stack; 16 bytes of integers: two registers).
#include "qcompat/com/dispcall.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/com/internal/preparedcall.h"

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

namespace qcompat {

HRESULT PreparedCall::Prepare(bool instance, VARTYPE vtReturn, UINT cArgs, const VARTYPE* prgvt) {
  const bool none = vtReturn == VT_EMPTY || vtReturn == VT_VOID;
  ffi_type* returnType = none ? &ffi_type_void : TypeOf(vtReturn);
  if (!returnType) return DISP_E_BADVARTYPE;
  const UINT count = cArgs + (instance ? 1 : 0);
  ffi_type** types = inline_;
  if (count > kInlineArguments) {
    more_ = std::make_unique<ffi_type*[]>(count);
    types = more_.get();
  }
  UINT at = 0;
  if (instance) types[at++] = &ffi_type_pointer;
  for (UINT i = 0; i < cArgs; ++i) {
    ffi_type* type = TypeOf(prgvt[i]);
    if (!type) return DISP_E_BADVARTYPE;
    types[at++] = type;
  }
  if (ffi_prep_cif(&cif_, FFI_DEFAULT_ABI, count, returnType, types) != FFI_OK) return DISP_E_BADVARTYPE;
  vtReturn_ = none ? static_cast<VARTYPE>(VT_EMPTY) : vtReturn;
  PrepareDirect(count, returnType, types);
  return S_OK;
}

void PreparedCall::PrepareDirect(UINT count, ffi_type* returnType, ffi_type* const* types) {
#if defined(__x86_64__)
  const auto integral = [](const ffi_type* type) {
    switch (type->type) {
      case FFI_TYPE_VOID: case FFI_TYPE_UINT8: case FFI_TYPE_SINT8: case FFI_TYPE_UINT16: case FFI_TYPE_SINT16:
      case FFI_TYPE_UINT32: case FFI_TYPE_SINT32: case FFI_TYPE_UINT64: case FFI_TYPE_SINT64: case FFI_TYPE_POINTER:
        return true;
      default:
        return false;
    }
  };
  if (count > kRegisterArguments || !integral(returnType)) return;
  for (UINT i = 0; i < count; ++i) {
    switch (types[i]->type) {
      case FFI_TYPE_SINT8: case FFI_TYPE_SINT16:
        signed_[i] = true;
        [[fallthrough]];
      case FFI_TYPE_UINT8: case FFI_TYPE_UINT16: case FFI_TYPE_SINT32: case FFI_TYPE_UINT32:
        unused_[i] = static_cast<unsigned char>(64 - 8 * types[i]->size);
        break;
      case FFI_TYPE_SINT64: case FFI_TYPE_UINT64: case FFI_TYPE_POINTER:
        unused_[i] = 0;
        break;
      default:
        return;  // a real or a structure: libffi places it
    }
  }
  direct_ = true;
#else
  (void)count, (void)returnType, (void)types;
#endif
}

// The direct call passes more register arguments than the callee declares, which the ABI allows
// and a check of function types would report.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void PreparedCall::Call(void (*function)(), void** values, VARIANT* pvargResult) const {
  // Large enough for a VARIANT returned by value and for any widened integer.
  alignas(16) unsigned char result[sizeof(VARIANT) + sizeof(ffi_arg)] = {};
  if (direct_) {
    // The caller widens narrow integers (callees compiled by clang rely on it); unused registers
    // are passed as zero.
    std::uint64_t r[kRegisterArguments] = {};
    for (UINT i = 0; i < cif_.nargs; ++i) {
      std::uint64_t raw;
      std::memcpy(&raw, values[i], sizeof raw);
      const unsigned unused = unused_[i];
      const std::uint64_t high = raw << unused;
      r[i] = signed_[i] ? static_cast<std::uint64_t>(static_cast<std::int64_t>(high) >> unused) : high >> unused;
    }
    using RegisterCall = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                           std::uint64_t, std::uint64_t);
    const std::uint64_t word = reinterpret_cast<RegisterCall>(function)(r[0], r[1], r[2], r[3], r[4], r[5]);
    std::memcpy(result, &word, sizeof word);
  } else {
    ffi_call(const_cast<ffi_cif*>(&cif_), function, result, values);
  }
  if (vtReturn_ == VT_EMPTY) {
    pvargResult->vt = VT_EMPTY;
    return;
  }
  StoreResult(vtReturn_, result, pvargResult);
}

}  // namespace qcompat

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

  // Checked in the order the call reads them: the result's type, then each argument's.
  if (vtReturn != VT_EMPTY && vtReturn != VT_VOID && !TypeOf(vtReturn)) return DISP_E_BADVARTYPE;
  for (UINT i = 0; i < cActuals; ++i) {
    if (!TypeOf(prgvt[i])) return DISP_E_BADVARTYPE;
    if (!prgpvarg[i]) return E_INVALIDARG;
  }
  qcompat::PreparedCall call;
  const HRESULT prepared = call.Prepare(pvInstance != nullptr, vtReturn, cActuals, prgvt);
  if (FAILED(prepared)) return prepared;
  const UINT count = cActuals + (pvInstance ? 1 : 0);
  void* inlineValues[qcompat::PreparedCall::kInlineArguments];
  std::vector<void*> moreValues;
  void** values = inlineValues;
  if (count > qcompat::PreparedCall::kInlineArguments) {
    moreValues.resize(count);
    values = moreValues.data();
  }
  UINT at = 0;
  if (pvInstance) values[at++] = &pvInstance;
  for (UINT i = 0; i < cActuals; ++i) values[at++] = qcompat::PreparedCall::ArgumentAddress(prgpvarg[i], prgvt[i]);
  call.Call(function, values, pvargResult);
  return S_OK;
}
