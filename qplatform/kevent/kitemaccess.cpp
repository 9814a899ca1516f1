#include "kevent/kitemaccess.h"

#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qcomutilities.h"

CQComPtr<IKItem> KNewItem() {
  const CQComPtr<IUnknown> pObject = CQCOMUtils::CreateObject(CLSID_KItem, _T("KItemsLib::KItem"));
  CQComPtr<IKItem> pItem;
  const HRESULT hr = pObject->QueryInterface(IID_IKItem, reinterpret_cast<void**>(pItem.ReleaseAndGetAddressOf()));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return pItem;
}

void KLoadItem(IKItem* pItem, BSTR bstrXML) {
  const HRESULT hr = pItem->LoadFromXML(bstrXML);
  if (FAILED(hr)) _com_issue_errorex(hr, pItem, IID_IKObject);
}
