// CKObjectImpl: what KItem and KEnum share. IKObject's three members (the text form, the XML form
// and its loading) inside the COM boundary guard, their bodies without it (Save, Load), the
// dual interface's IDispatch, ISupportErrorInfo, and the one lock that guards the object's
// content.
//
// T, the class, provides:
//   kMethods                         the method names its guards report
//   Content, Read(xml)               its content type and the reader of its XML form
//   SwapContent(content)             the loaded content in, the old one out, under the lock
//   TakeSnapshot, NestedObjects, Summary   of IKObjectInternal
// A failed Load leaves the object as it was: the content is read whole before it is swapped in,
// and the old one is released after the lock is given up.
#pragma once

#include <utility>

#include "kcomargs.h"
#include "kcontent.h"
#include "kitems.h"
#include "kitemserrors.h"
#include "kobjectinternal.h"
#include "ksupporterrorinfo.h"
#include "ktextform.h"
#include "kxmlwriter.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlock.h"

#define KOBJECTIMPL_SOURCEFILE _T("qplatform\\kitems\\kobjectimpl")

// The names of a class's IKObject members and their bodies, as its guards report them.
struct SKObjectMethods {
  LPCWSTR pszToString;
  LPCWSTR pszSaveToXML;
  LPCWSTR pszLoadFromXML;
  LPCWSTR pszSave;
  LPCWSTR pszLoad;
};

template <class T, class Itf, const IID* piid, const CLSID* pclsid>
class ATL_NO_VTABLE CKObjectImpl : public IDispatchImpl<Itf, piid, &LIBID_KItemsLib, 1, 0>,
                                   public CKSupportErrorInfo<piid>,
                                   public IKObjectInternal {
 public:
  // ToString's format is reserved: it must be left out (omitted or VT_EMPTY).
  STDMETHOD(ToString)(VARIANT varFormat, BSTR* pbstrText) override {
    const LPCWSTR pszMethod = T::kMethods.pszToString;
    return QComGuard(pszMethod, KOBJECTIMPL_SOURCEFILE, __LINE__, IID_IKObject, *pclsid, [&] {
      KCheckResult(pbstrText, pszMethod);
      KCheckFormatOmitted(varFormat, pszMethod);
      SKSnapshot snapshot;
      TakeSnapshot(snapshot);
      KReturnText(pbstrText, KTextForm(snapshot), pszMethod);
    });
  }

  STDMETHOD(SaveToXML)(BSTR* pbstrXML) override {
    const LPCWSTR pszMethod = T::kMethods.pszSaveToXML;
    return QComGuard(pszMethod, KOBJECTIMPL_SOURCEFILE, __LINE__, IID_IKObject, *pclsid, [&] {
      KCheckResult(pbstrXML, pszMethod);
      KReturnText(pbstrXML, Save(), pszMethod);
    });
  }

  STDMETHOD(LoadFromXML)(BSTR bstrXML) override {
    return QComGuard(T::kMethods.pszLoadFromXML, KOBJECTIMPL_SOURCEFILE, __LINE__, IID_IKObject, *pclsid,
                     [&] { Load(KText(bstrXML)); });
  }

  // The bodies of SaveToXML and LoadFromXML without their COM boundary: they raise CQException.
  CQWString Save() {
    return QGuard(T::kMethods.pszSave, KOBJECTIMPL_SOURCEFILE, __LINE__, [&] {
      SKSnapshot snapshot;
      TakeSnapshot(snapshot);
      return KWriteXml(snapshot, this);
    });
  }

  void Load(CQWStringView xml) {
    QGuard(T::kMethods.pszLoad, KOBJECTIMPL_SOURCEFILE, __LINE__, [&] {
      typename T::Content content = T::Read(xml);
      static_cast<T*>(this)->SwapContent(content);
    });  // the old content, swapped into `content`, went after the lock was given up
  }

  // A new object of the class holding content (a T::Content), as a value: the reader's nested
  // objects. A template, since T is not complete where this class is.
  template <class Content>
  static CKValue NewValue(Content&& content) {
    ATL::CComObject<T>* pObject = nullptr;
    const HRESULT hr = ATL::CComObject<T>::CreateInstance(&pObject);
    if (FAILED(hr)) {
      throw CQException(_T("A new object of the items library could not be made."), hr, KOBJECTIMPL_SOURCEFILE,
                        __LINE__, _T("CKObjectImpl::NewValue"));
    }
    const ATL::CComPtr<IDispatch> hold(static_cast<Itf*>(pObject));
    pObject->SwapContent(content);
    return CKValue::FromObject(hold, pObject);
  }

 protected:
  CQCOMLock m_lock;
};
