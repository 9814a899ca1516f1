// IGlobalInterfaceTable, declared so that the class framework's module keeps the platform's slot
// for it. Not supported here: the runtime has no global interface table (calls never cross
// apartments), so nothing hands one out.
#pragma once

#include "qcompat/com/unknown.h"

QCOMPAT_API const IID IID_IGlobalInterfaceTable;

struct IGlobalInterfaceTable : public IUnknown {
  STDMETHOD(RegisterInterfaceInGlobal)(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) PURE;
  STDMETHOD(RevokeInterfaceFromGlobal)(DWORD dwCookie) PURE;
  STDMETHOD(GetInterfaceFromGlobal)(DWORD dwCookie, REFIID riid, void** ppv) PURE;
};
QCOMPAT_UUIDOF(IGlobalInterfaceTable, IID_IGlobalInterfaceTable);
