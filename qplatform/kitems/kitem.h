// CKItem, the item class (KItemsLib.KItem): a type name and named values, with its one-line text
// form and its XML form (kobjectimpl.h). What a value may be: kvalue.h; how names match:
// knamedvalues.h.
//
// Threads: any member may be called from any thread at any time. The one lock guards the content
// and is held only while the content is copied or changed: arguments are read before it is taken,
// nested objects are asked after it is given up, and values taken out are released after it.
// Failures of the COM members follow the house convention: E_QEXCEPTION, with the CQException's
// XML form as the error information's description (GUID IID_IKObject for ToString, SaveToXML
// and LoadFromXML, IID_IKItem for the others); a failed member changes nothing.
#pragma once

#include "kcontent.h"
#include "kitems.h"
#include "kitemsresource.h"
#include "kobjectimpl.h"
#include "qcompat/atl/atl.h"

class ATL_NO_VTABLE CKItem : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                             public CComCoClass<CKItem, &CLSID_KItem>,
                             public CKObjectImpl<CKItem, IKItem, &IID_IKItem, &CLSID_KItem> {
 public:
  DECLARE_REGISTRY_RESOURCEID(IDR_KITEM)

  BEGIN_COM_MAP(CKItem)
  COM_INTERFACE_ENTRY(IKItem)
  COM_INTERFACE_ENTRY(IKObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_IID(IID_IKObjectInternal, IKObjectInternal)
  END_COM_MAP()

  // For CKObjectImpl.
  using Content = SKItemContent;
  static constexpr SKObjectMethods kMethods = {_T("CKItem::ToString"), _T("CKItem::SaveToXML"),
                                               _T("CKItem::LoadFromXML"), _T("CKItem::Save"), _T("CKItem::Load")};
  static Content Read(CQWStringView xml);
  void SwapContent(Content& content);

  // IKItem
  STDMETHOD(get_TypeName)(BSTR* pbstrTypeName) override;
  STDMETHOD(put_TypeName)(BSTR bstrTypeName) override;
  STDMETHOD(get_Value)(BSTR bstrName, VARIANT* pvarValue) override;
  STDMETHOD(put_Value)(BSTR bstrName, VARIANT varValue) override;
  STDMETHOD(putref_Value)(BSTR bstrName, VARIANT varValue) override;
  STDMETHOD(get_Count)(LONG* pnCount) override;
  STDMETHOD(get_Name)(LONG nIndex, BSTR* pbstrName) override;
  STDMETHOD(HasValue)(BSTR bstrName, VARIANT_BOOL* pbHasValue) override;
  STDMETHOD(RemoveValue)(BSTR bstrName) override;
  STDMETHOD(Clear)() override;

  // IKObjectInternal
  void TakeSnapshot(SKSnapshot& snapshot) override;
  void NestedObjects(std::vector<CComPtr<IKObjectInternal>>& nested) override;
  SKSummary Summary() override;

 private:
  void SetValue(LPCWSTR pszMethod, BSTR bstrName, const VARIANT& varValue);

  SKItemContent m_content;  // guarded by m_lock
};
