// Error information: the interfaces an object uses to describe a failure beyond its HRESULT, and the
// per-thread slot that carries that description from the failing call back to its caller.
#pragma once

#include "qcompat/com/unknown.h"

QCOMPAT_API const IID IID_ISupportErrorInfo;
QCOMPAT_API const IID IID_IErrorInfo;
QCOMPAT_API const IID IID_ICreateErrorInfo;

struct ISupportErrorInfo : public IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;
};
typedef ISupportErrorInfo* LPSUPPORTERRORINFO;
QCOMPAT_UUIDOF(ISupportErrorInfo, IID_ISupportErrorInfo);

struct IErrorInfo : public IUnknown {
  STDMETHOD(GetGUID)(GUID* pGUID) PURE;
  STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;
};
typedef IErrorInfo* LPERRORINFO;
QCOMPAT_UUIDOF(IErrorInfo, IID_IErrorInfo);

struct ICreateErrorInfo : public IUnknown {
  STDMETHOD(SetGUID)(REFGUID rguid) PURE;
  STDMETHOD(SetSource)(LPOLESTR szSource) PURE;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) PURE;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) PURE;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) PURE;
};
typedef ICreateErrorInfo* LPCREATEERRORINFO;
QCOMPAT_UUIDOF(ICreateErrorInfo, IID_ICreateErrorInfo);

// A new error information object (it implements ICreateErrorInfo and IErrorInfo), reference count 1.
STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// The calling thread's error information: SetErrorInfo keeps a reference (null clears), GetErrorInfo
// hands the reference over and clears the slot (S_FALSE and null when there is none).
STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
