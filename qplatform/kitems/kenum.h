// CKEnum, the enumeration class (KItemsLib.KEnum): ordered entries (items, enumerations, plain
// values, and objects of other components, which it keeps as they were given but cannot write as
// XML), with Count, Item, Remove, Clear, Add (append or insert, slot 14) and _NewEnum, an
// IEnumVARIANT over a copy of the entries taken when it is called.
//
// Threads and failures as for CKItem (kitem.h): the one lock guards the entries, held only while
// they are copied or changed; errors carry IID_IKObject for ToString, SaveToXML and LoadFromXML
// and IID_IKEnum for the others.
#pragma once

#include <vector>

#include "kcontent.h"
#include "kitems.h"
#include "kitemsresource.h"
#include "kobjectimpl.h"
#include "qcompat/atl/atl.h"

class ATL_NO_VTABLE CKEnum : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                             public CComCoClass<CKEnum, &CLSID_KEnum>,
                             public CKObjectImpl<CKEnum, IKEnum, &IID_IKEnum, &CLSID_KEnum> {
 public:
  DECLARE_REGISTRY_RESOURCEID(IDR_KENUM)

  BEGIN_COM_MAP(CKEnum)
  COM_INTERFACE_ENTRY(IKEnum)
  COM_INTERFACE_ENTRY(IKObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_IID(IID_IKObjectInternal, IKObjectInternal)
  END_COM_MAP()

  // For CKObjectImpl.
  using Content = std::vector<CKValue>;
  static constexpr SKObjectMethods kMethods = {_T("CKEnum::ToString"), _T("CKEnum::SaveToXML"),
                                               _T("CKEnum::LoadFromXML"), _T("CKEnum::Save"), _T("CKEnum::Load")};
  static Content Read(CQWStringView xml);
  void SwapContent(Content& content);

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

 private:
  std::vector<CKValue> m_entries;  // guarded by m_lock
};
