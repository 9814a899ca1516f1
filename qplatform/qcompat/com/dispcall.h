// DispCallFunc: a call of an interface's table slot, or of a plain function, with its arguments
// in VARIANTs, as a type library's description drives it.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/com/varianttypes.h"

typedef enum tagCALLCONV {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_MSCPASCAL = 2,
  CC_PASCAL = CC_MSCPASCAL,
  CC_MACPASCAL = 3,
  CC_STDCALL = 4,
  CC_FPFASTCALL = 5,
  CC_SYSCALL = 6,
  CC_MPWCDECL = 7,
  CC_MPWPASCAL = 8,
  CC_MAX = 9
} CALLCONV;

// With pvInstance, calls slot oVft / sizeof(void*) of its table with pvInstance as the first
// argument; without, calls the function at address oVft. Argument i has type prgvt[i] and its value
// in *prgpvarg[i] (a VT_VARIANT argument is that whole VARIANT, by value; a VT_BYREF or VT_ARRAY one
// its pointer). The result goes to pvargResult with vt = vtReturn (VT_EMPTY for none).
// CC_STDCALL and CC_CDECL are the one convention here; others: E_INVALIDARG. A type that cannot be
// passed: DISP_E_BADVARTYPE. S_OK means the call was made; the callee's HRESULT, if it returns
// one, is in pvargResult.
STDAPI DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals,
                    VARTYPE* prgvt, VARIANTARG** prgpvarg, VARIANT* pvargResult);
