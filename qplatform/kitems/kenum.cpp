// CKEnum: the enumeration's COM members, each inside the COM boundary guard, and its internal
// interface.
#include "kenum.h"

#include <memory>
#include <optional>
#include <utility>

#include "kcomargs.h"
#include "kcycle.h"
#include "kenumvariant.h"
#include "kitemserrors.h"
#include "kxmlreader.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kenum")

OBJECT_ENTRY_AUTO(CLSID_KEnum, CKEnum)

namespace {

// Add's varBefore: the position to insert before, or none to append.
std::optional<LONGLONG> InsertionPoint(const VARIANT& varBefore) {
  if (KIsOmitted(varBefore)) return std::nullopt;
  CComVariant position;
  // Not every SDK declares the source const; it is not changed.
  const HRESULT hr = VariantChangeType(&position, const_cast<VARIANT*>(&varBefore), 0, VT_I8);
  if (FAILED(hr)) {
    CQException exception(
        _T("The position to insert before is not a whole number; give 0 to Count, or leave it out to append."),
        KERR_INDEX, QSOURCEFILE, __LINE__, _T("CKEnum::Add"));
    exception.AddValue(_T("VariantType"), KVarTypeName(varBefore.vt).c_str());
    throw exception;
  }
  return position.llVal;
}

}  // namespace

CKEnum::Content CKEnum::Read(CQWStringView xml) { return KReadEnumXml(xml); }

void CKEnum::SwapContent(Content& content) {
  CQLockHolder hold(m_lock);
  m_entries.swap(content);
}

STDMETHODIMP CKEnum::get_Count(LONG* pnCount) {
  return QComGuard(_T("CKEnum::get_Count"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    KCheckResult(pnCount, _T("CKEnum::get_Count"));
    CQLockHolder hold(m_lock);
    *pnCount = static_cast<LONG>(m_entries.size());
  });
}

STDMETHODIMP CKEnum::get_Item(LONG nIndex, VARIANT* pvarItem) {
  return QComGuard(_T("CKEnum::get_Item"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    KCheckResult(pvarItem, _T("CKEnum::get_Item"));
    VariantInit(pvarItem);
    CQLockHolder hold(m_lock);
    m_entries[KCheckPosition(nIndex, m_entries.size(), false, false, _T("CKEnum::get_Item"))].CopyTo(pvarItem);
  });
}

STDMETHODIMP CKEnum::Remove(LONG nIndex) {
  return QComGuard(_T("CKEnum::Remove"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    CKValue removed;
    CQLockHolder hold(m_lock);
    const size_t at = KCheckPosition(nIndex, m_entries.size(), false, false, _T("CKEnum::Remove"));
    removed.Swap(m_entries[at]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
  });
}

STDMETHODIMP CKEnum::Clear() {
  return QComGuard(_T("CKEnum::Clear"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    std::vector<CKValue> removed;
    CQLockHolder hold(m_lock);
    m_entries.swap(removed);
  });
}

STDMETHODIMP CKEnum::Add(VARIANT varItem, VARIANT varBefore) {
  return QComGuard(_T("CKEnum::Add"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    CKValue value = CKValue::FromArgument(varItem, CKValue::FOREIGN_KEPT);
    if (value.Object() && KReaches(value.Object(), this)) {
      throw CQException(
          _T("The entry cannot be added: the object given holds this enumeration already, and an ")
          _T("enumeration cannot contain itself, directly or through other objects."),
          KERR_CYCLE, QSOURCEFILE, __LINE__, _T("CKEnum::Add"));
    }
    const std::optional<LONGLONG> before = InsertionPoint(varBefore);
    CQLockHolder hold(m_lock);
    const size_t at =
        before ? KCheckPosition(*before, m_entries.size(), true, false, _T("CKEnum::Add")) : m_entries.size();
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
  });
}

STDMETHODIMP CKEnum::get__NewEnum(IUnknown** ppEnum) {
  return QComGuard(_T("CKEnum::get__NewEnum"), QSOURCEFILE, __LINE__, IID_IKEnum, CLSID_KEnum, [&] {
    KCheckResult(ppEnum, _T("CKEnum::get__NewEnum"));
    *ppEnum = nullptr;
    std::shared_ptr<std::vector<CKValue>> entries;
    {
      CQLockHolder hold(m_lock);
      entries = std::make_shared<std::vector<CKValue>>(m_entries);
    }
    *ppEnum = CKEnumVariant::Create(std::move(entries), 0).Detach();
  });
}

void CKEnum::TakeSnapshot(SKSnapshot& snapshot) {
  CQLockHolder hold(m_lock);
  snapshot.bItem = false;
  snapshot.strTypeName.clear();
  snapshot.entries.clear();
  snapshot.entries.reserve(m_entries.size());
  for (const CKValue& entry : m_entries) snapshot.entries.push_back(SKNamedValue{CQWString(), entry});
}

void CKEnum::NestedObjects(std::vector<CComPtr<IKObjectInternal>>& nested) {
  CQLockHolder hold(m_lock);
  for (const CKValue& entry : m_entries)
    if (entry.Object()) nested.emplace_back(entry.Object());
}

SKSummary CKEnum::Summary() {
  CQLockHolder hold(m_lock);
  return SKSummary{false, CQWString(), m_entries.size()};
}

CKValue KNewEnum(std::vector<CKValue>&& entries) { return CKEnum::NewValue(std::move(entries)); }
