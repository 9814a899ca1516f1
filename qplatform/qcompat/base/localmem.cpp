// Local memory: fixed blocks only, which is all that FormatMessageW's callers free.
#include <cstdlib>
#include <cstring>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/base/text.h"

// Movable blocks (LMEM_MOVEABLE and the handle functions) are not served.
QCOMPAT_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~static_cast<UINT>(LMEM_FIXED | LMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero-sized request still gets its own block, freed like any other.
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

QCOMPAT_API HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
