// IEnumVARIANT, the enumerator of VARIANTs that a collection's _NewEnum member (DISPID_NEWENUM)
// hands out, so that script clients can walk it with For Each.
#pragma once

#include "qcompat/com/unknown.h"
#include "qcompat/com/varianttypes.h"

QCOMPAT_API const IID IID_IEnumVARIANT;

struct IEnumVARIANT : public IUnknown {
  // Copies up to celt elements into rgVar (the caller clears them); S_FALSE when fewer were left.
  // pCeltFetched, which may be null when celt is 1, receives the number copied.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  // A new enumerator over the same elements, at the same position.
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) PURE;
};
typedef IEnumVARIANT* LPENUMVARIANT;
QCOMPAT_UUIDOF(IEnumVARIANT, IID_IEnumVARIANT);
