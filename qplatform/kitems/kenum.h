// CKEnum, the enumeration class (KItemsLib.KEnum): ordered entries (items, enumerations, plain
// values, and objects of other components, which it keeps as they were given but cannot write as
// XML), with Count, Item, Remove, Clear, Add (append or insert, slot 14) and _NewEnum, an
// IEnumVARIANT over a copy of the entries taken when it is called.
//
// Threads and failures as for CKItem (kitem.h): one lock guards the entries, held only while they
// are copied or changed; errors carry IID_IKObject for ToString, SaveToXML and LoadFromXML and
// IID_IKEnum for the others.
#pragma once

#include <vector>

#include "kcontent.h"
#include "kitems.h"
#include "kitemsresource.h"
#include "kobjectinternal.h"
#include "ksupporterrorinfo.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qlock.h"

class ATL_NO_VTABLE CKEnum : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                             public CComCoClass<CKEnum, &CLSID_KEnum>,
                             public IDispatchImpl<IKEnum, &IID_IKEnum, &LIBID_KItemsLib, 1, 0>,
                             public CKSupportErrorInfo<&IID_IKEnum>,
                             public IKObjectInternal {
 public:
  DECLARE_REGISTRY_RESOURCEID(IDR_KENUM)

  BEGIN_COM_MAP(CKEnum)
  COM_INTERFACE_ENTRY(IKEnum)
  COM_INTERFACE_ENTRY(IKObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_IID(IID_IKObjectInternal, IKObjectInternal)
  END_COM_MAP()

  // IKObject
  STDMETHOD(ToString)(VARIANT varFormat, BSTR* pbstrText) override;
  STDMETHOD(SaveToXML)(BSTR* pbstrXML) override;
  STDMETHOD(LoadFromXML)(BSTR bstrXML) override;

  // IKEnum. Add's varBefore, when given and not VT_EMPTY, is the position to insert before
  // (0 to Count, any type that converts to a whole number).
  STDMETHOD(get_Count)(LONG* pnCount) override;
  STDMETHOD(get_Item)(LONG nIndex, VARIANT* pvarItem) override;
  STDMETHOD(Remove)(LONG nIndex) override;
  STDMETHOD(Clear)() override;
  STDMETHOD(Add)(VARIANT varItem, VARIANT varBefore) override;
  STDMETHOD(get__NewEnum)(IUnknown** ppEnum) override;

  // IKObjectInternal
  void TakeSnapshot(SKSnapshot& snapshot) override;
  void NestedObjects(std::vector<CComPtr<IKObjectInternal>>& nested) override;
  SKSummary Summary() override;

  // The bodies of SaveToXML and LoadFromXML without their COM boundary, as CKItem's.
  CQWString Save();
  void Load(CQWStringView xml);
  // Takes the entries of a new enumeration that nobody else holds yet (KNewEnum).
  void Adopt(std::vector<CKValue>&& entries);

 private:
  CQCOMLock m_lock;
  std::vector<CKValue> m_entries;  // guarded by m_lock
};
