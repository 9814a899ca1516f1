// CKItem: the item's own COM members, each inside the COM boundary guard, and its internal
// interface.
#include "kitem.h"

#include <utility>

#include "kcomargs.h"
#include "kcycle.h"
#include "kitemserrors.h"
#include "kxmlreader.h"
#include "qlib/qutilitylib/qerrorcodes.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kitem")

OBJECT_ENTRY_AUTO(CLSID_KItem, CKItem)

CKItem::Content CKItem::Read(CQWStringView xml) { return KReadItemXml(xml); }

void CKItem::SwapContent(Content& content) {
  CQLockHolder hold(m_lock);
  m_content.strTypeName.swap(content.strTypeName);
  m_content.values.Swap(content.values);
}

STDMETHODIMP CKItem::get_TypeName(BSTR* pbstrTypeName) {
  return QComGuard(_T("CKItem::get_TypeName"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    KCheckResult(pbstrTypeName, _T("CKItem::get_TypeName"));
    CQWString typeName;
    {
      CQLockHolder hold(m_lock);
      typeName = m_content.strTypeName;
    }
    KReturnText(pbstrTypeName, typeName, _T("CKItem::get_TypeName"));
  });
}

STDMETHODIMP CKItem::put_TypeName(BSTR bstrTypeName) {
  return QComGuard(_T("CKItem::put_TypeName"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    CQWString typeName(KText(bstrTypeName));
    CQLockHolder hold(m_lock);
    m_content.strTypeName.swap(typeName);
  });
}

STDMETHODIMP CKItem::get_Value(BSTR bstrName, VARIANT* pvarValue) {
  return QComGuard(_T("CKItem::get_Value"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    KCheckResult(pvarValue, _T("CKItem::get_Value"));
    VariantInit(pvarValue);
    CQLockHolder hold(m_lock);
    if (const CKValue* pValue = m_content.values.Find(KText(bstrName))) pValue->CopyTo(pvarValue);
  });
}

STDMETHODIMP CKItem::put_Value(BSTR bstrName, VARIANT varValue) {
  return QComGuard(_T("CKItem::put_Value"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem,
                   [&] { SetValue(_T("CKItem::put_Value"), bstrName, varValue); });
}

STDMETHODIMP CKItem::putref_Value(BSTR bstrName, VARIANT varValue) {
  return QComGuard(_T("CKItem::putref_Value"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem,
                   [&] { SetValue(_T("CKItem::putref_Value"), bstrName, varValue); });
}

void CKItem::SetValue(LPCWSTR pszMethod, BSTR bstrName, const VARIANT& varValue) {
  const CQWStringView name = KText(bstrName);
  CKValue value;
  try {
    value = CKValue::FromArgument(varValue, CKValue::FOREIGN_REFUSED);
    if (value.Object() && KReaches(value.Object(), this)) {
      throw CQException(
          _T("The value cannot be set: the object given holds this item already, and an item cannot ")
          _T("contain itself, directly or through other objects."),
          KERR_CYCLE, QSOURCEFILE, __LINE__, pszMethod);
    }
  } catch (CQException& exception) {
    exception.AddValue(_T("Name"), CQWString(name).c_str());
    throw;
  }
  CQLockHolder hold(m_lock);
  m_content.values.Set(name, value);
}  // the value replaced, now in `value`, is released after the lock

STDMETHODIMP CKItem::get_Count(LONG* pnCount) {
  return QComGuard(_T("CKItem::get_Count"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    KCheckResult(pnCount, _T("CKItem::get_Count"));
    CQLockHolder hold(m_lock);
    *pnCount = static_cast<LONG>(m_content.values.Count());
  });
}

STDMETHODIMP CKItem::get_Name(LONG nIndex, BSTR* pbstrName) {
  return QComGuard(_T("CKItem::get_Name"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    KCheckResult(pbstrName, _T("CKItem::get_Name"));
    CQWString name;
    {
      CQLockHolder hold(m_lock);
      const size_t at = KCheckPosition(nIndex, m_content.values.Count(), false, true, _T("CKItem::get_Name"));
      name = m_content.values.Entries()[at].strName;
    }
    KReturnText(pbstrName, name, _T("CKItem::get_Name"));
  });
}

STDMETHODIMP CKItem::HasValue(BSTR bstrName, VARIANT_BOOL* pbHasValue) {
  return QComGuard(_T("CKItem::HasValue"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    KCheckResult(pbHasValue, _T("CKItem::HasValue"));
    CQLockHolder hold(m_lock);
    *pbHasValue = m_content.values.Find(KText(bstrName)) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

STDMETHODIMP CKItem::RemoveValue(BSTR bstrName) {
  return QComGuard(_T("CKItem::RemoveValue"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&]() -> HRESULT {
    CKValue removed;
    CQLockHolder hold(m_lock);
    return m_content.values.Remove(KText(bstrName), removed) ? S_OK : S_FALSE;
  });
}

STDMETHODIMP CKItem::Clear() {
  return QComGuard(_T("CKItem::Clear"), QSOURCEFILE, __LINE__, IID_IKItem, CLSID_KItem, [&] {
    CKNamedValues removed;
    CQLockHolder hold(m_lock);
    m_content.values.Swap(removed);
  });
}

void CKItem::TakeSnapshot(SKSnapshot& snapshot) {
  CQLockHolder hold(m_lock);
  snapshot.bItem = true;
  snapshot.strTypeName = m_content.strTypeName;
  snapshot.entries = m_content.values.Entries();
}

void CKItem::NestedObjects(std::vector<CComPtr<IKObjectInternal>>& nested) {
  CQLockHolder hold(m_lock);
  for (const SKNamedValue& entry : m_content.values.Entries())
    if (entry.value.Object()) nested.emplace_back(entry.value.Object());
}

SKSummary CKItem::Summary() {
  CQLockHolder hold(m_lock);
  return SKSummary{true, m_content.strTypeName, m_content.values.Count()};
}

CKValue KNewItem(SKItemContent&& content) { return CKItem::NewValue(std::move(content)); }
