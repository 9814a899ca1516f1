// CKItem, the item class (KItemsLib.KItem): a type name and named values, with its one-line text
// form and its XML form. What a value may be: kvalue.h; how names match: knamedvalues.h.
//
// Threads: any member may be called from any thread at any time. One lock guards the content and
// is held only while the content is copied or changed: arguments are read before it is taken,
// nested objects are asked after it is given up, and values taken out are released after it.
// Failures of the COM members follow the house convention: E_QEXCEPTION, with the CQException's
// XML form as the error information's description (GUID IID_IKObject for ToString, SaveToXML
// and LoadFromXML, IID_IKItem for the others); a failed member changes nothing.
#pragma once

#include "kcontent.h"
#include "kitems.h"
#include "kitemsresource.h"
#include "kobjectinternal.h"
#include "ksupporterrorinfo.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qlock.h"

class ATL_NO_VTABLE CKItem : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                             public CComCoClass<CKItem, &CLSID_KItem>,
                             public IDispatchImpl<IKItem, &IID_IKItem, &LIBID_KItemsLib, 1, 0>,
                             public CKSupportErrorInfo<&IID_IKItem>,
                             public IKObjectInternal {
 public:
  DECLARE_REGISTRY_RESOURCEID(IDR_KITEM)

  BEGIN_COM_MAP(CKItem)
  COM_INTERFACE_ENTRY(IKItem)
  COM_INTERFACE_ENTRY(IKObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_IID(IID_IKObjectInternal, IKObjectInternal)
  END_COM_MAP()

  // IKObject. ToString's format is reserved: it must be left out (omitted or VT_EMPTY).
  STDMETHOD(ToString)(VARIANT varFormat, BSTR* pbstrText) override;
  STDMETHOD(SaveToXML)(BSTR* pbstrXML) override;
  STDMETHOD(LoadFromXML)(BSTR bstrXML) override;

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

  // The bodies of SaveToXML and LoadFromXML without their COM boundary: they raise CQException,
  // and a failed Load leaves the item as it was.
  CQWString Save();
  void Load(CQWStringView xml);
  // Takes the content of a new item that nobody else holds yet (KNewItem).
  void Adopt(SKItemContent&& content);

 private:
  void SetValue(LPCWSTR pszMethod, BSTR bstrName, const VARIANT& varValue);

  CQCOMLock m_lock;
  SKItemContent m_content;  // guarded by m_lock
};
