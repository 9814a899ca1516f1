// The COM task allocator: memory that one side allocates and the other frees (strings and arrays
// handed out by COM functions).
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
STDAPI_(void) CoTaskMemFree(LPVOID pv);
