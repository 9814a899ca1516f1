// CKEnumVariant: the IEnumVARIANT that KEnum's _NewEnum hands out, over a copy of the entries
// made when it was asked for, so that For Each sees one consistent list whatever the enumeration
// does meanwhile. Clones share that copy. Any thread may call it; a lock guards the position.
#pragma once

#include <memory>
#include <vector>

#include "kvalue.h"
#include "qcompat/atl/atl.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qlock.h"

class ATL_NO_VTABLE CKEnumVariant : public CComObjectRootEx<CComMultiThreadModelNoCS>, public IEnumVARIANT {
 public:
  BEGIN_COM_MAP(CKEnumVariant)
  COM_INTERFACE_ENTRY(IEnumVARIANT)
  END_COM_MAP()

  // A new enumerator at nPosition of entries; raises CQException when it cannot be made.
  static CComPtr<IEnumVARIANT> Create(std::shared_ptr<const std::vector<CKValue>> entries, size_t nPosition);

  // The platform's contract: Next copies up to celt entries (S_FALSE when fewer were left; each
  // copy is the caller's to clear) and needs pCeltFetched unless celt is 1; Skip answers S_FALSE
  // when it reaches the end first.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override;

 private:
  std::shared_ptr<const std::vector<CKValue>> m_entries;  // constant after Create
  CQCOMLock m_lock;
  size_t m_nPosition = 0;  // guarded by m_lock
};
