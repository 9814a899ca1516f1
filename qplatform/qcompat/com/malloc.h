// IMalloc, the task allocator as an interface, and CoGetMalloc, which hands it out.
#pragma once

#include "qcompat/com/unknown.h"

QCOMPAT_API const IID IID_IMalloc;

struct IMalloc : public IUnknown {
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;
};
typedef IMalloc* LPMALLOC;
QCOMPAT_UUIDOF(IMalloc, IID_IMalloc);

#define MEMCTX_TASK 1

// The process's one allocator, the one behind CoTaskMemAlloc; dwMemContext must be MEMCTX_TASK.
STDAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);
