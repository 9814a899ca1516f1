// CKEnumVariant: the enumerator of _NewEnum. Its members answer plain HRESULTs, as IEnumVARIANT
// does on the platform; it reports no error information.
#include "kenumvariant.h"

#include <utility>

#include "qlib/qutilitylib/qexception.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kenumvariant")

CComPtr<IEnumVARIANT> CKEnumVariant::Create(std::shared_ptr<const std::vector<CKValue>> entries, size_t nPosition) {
  CComObject<CKEnumVariant>* pEnum = nullptr;
  const HRESULT hr = CComObject<CKEnumVariant>::CreateInstance(&pEnum);
  if (FAILED(hr)) {
    throw CQException(_T("An enumerator for For Each could not be made."), hr, QSOURCEFILE, __LINE__,
                      _T("CKEnumVariant::Create"));
  }
  CComPtr<IEnumVARIANT> hold(pEnum);
  pEnum->m_entries = std::move(entries);
  pEnum->m_nPosition = nPosition;
  return hold;
}

// The entries are copied under the lock, so that a failed copy can leave the position where it
// was; AddRef on the objects copied is the only call it makes on another object meanwhile.
STDMETHODIMP CKEnumVariant::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
  if (pCeltFetched) *pCeltFetched = 0;
  if (!rgVar || (celt > 1 && !pCeltFetched)) return E_POINTER;
  CQLockHolder hold(m_lock);
  const size_t nLeft = m_entries->size() - m_nPosition;
  const ULONG n = nLeft < celt ? static_cast<ULONG>(nLeft) : celt;
  for (ULONG i = 0; i < n; ++i) {
    VariantInit(&rgVar[i]);
    // Not every SDK declares the source const; it is not changed.
    const HRESULT hr = VariantCopy(&rgVar[i], const_cast<VARIANT*>(&(*m_entries)[m_nPosition + i].Get()));
    if (FAILED(hr)) {
      for (ULONG j = 0; j < i; ++j) VariantClear(&rgVar[j]);
      return hr;
    }
  }
  m_nPosition += n;
  if (pCeltFetched) *pCeltFetched = n;
  return n == celt ? S_OK : S_FALSE;
}

STDMETHODIMP CKEnumVariant::Skip(ULONG celt) {
  CQLockHolder hold(m_lock);
  const size_t nLeft = m_entries->size() - m_nPosition;
  const bool bAll = celt <= nLeft;
  m_nPosition += bAll ? celt : nLeft;
  return bAll ? S_OK : S_FALSE;
}

STDMETHODIMP CKEnumVariant::Reset() {
  CQLockHolder hold(m_lock);
  m_nPosition = 0;
  return S_OK;
}

STDMETHODIMP CKEnumVariant::Clone(IEnumVARIANT** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  size_t nPosition = 0;
  {
    CQLockHolder hold(m_lock);
    nPosition = m_nPosition;
  }
  try {
    *ppEnum = Create(m_entries, nPosition).Detach();
    return S_OK;
  } catch (const CQException& exception) {
    return exception.GetHResult() ? exception.GetHResult() : E_OUTOFMEMORY;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
