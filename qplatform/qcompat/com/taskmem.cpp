#include "qcompat/com/taskmem.h"

#include <cstdlib>

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request still yields a pointer that CoTaskMemFree accepts.
  return std::malloc(cb ? cb : 1);
}

STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv && cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb ? cb : 1);
}

STDAPI_(void) CoTaskMemFree(LPVOID pv) { std::free(pv); }
