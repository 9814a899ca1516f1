// Type libraries: ITypeLib and ITypeInfo in the platform's slot order, the functions that load,
// register and unregister libraries, and the dispatch helpers IDispatch implementations call.
//
// A library is our own compact format (typelibformat.h), kept in a .tlb file or embedded in a
// module as resource TYPELIB 1. Loaded libraries are immutable: every ITypeLib and ITypeInfo may
// be used from any thread at once. A library's type infos share its reference count, so a type
// info keeps its library alive and the library lives while any of them is referenced.
// Limitations: no ITypeComp (GetTypeComp answers E_NOTIMPL), no ITypeInfo2/ITypeLib2, no module
// (TKIND_MODULE) entry points.
#pragma once

#include "qcompat/com/dispatch.h"
#include "qcompat/com/typelibtypes.h"

QCOMPAT_API const IID IID_ITypeComp;

struct ITypeComp;
QCOMPAT_UUIDOF(ITypeComp, IID_ITypeComp);

struct ITypeInfo : public IUnknown {
  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) PURE;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) PURE;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) PURE;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) PURE;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) PURE;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                         WORD* pwOrdinal) PURE;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) PURE;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) PURE;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) PURE;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) PURE;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) PURE;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) PURE;
};
typedef ITypeInfo* LPTYPEINFO;

struct ITypeLib : public IUnknown {
  STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
  STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) PURE;
  STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) PURE;
  STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  // index -1: the library itself.
  STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) PURE;
  STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) PURE;
  STDMETHOD(FindName)(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                      USHORT* pcFound) PURE;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) PURE;
};
typedef ITypeLib* LPTYPELIB;

// szFile: a .tlb file, or a module whose resource TYPELIB 1 holds the library; "module\N" takes
// resource N. Failures: TYPE_E_CANTLOADLIBRARY (no such file, or nothing that holds a library),
// TYPE_E_INVDATAREAD (a damaged library), TYPE_E_UNSUPFORMAT (another version of the format).
// LoadTypeLib registers nothing (as LoadTypeLibEx with REGKIND_NONE).
STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// REGKIND_REGISTER registers the library under the full path of szFile, without a help directory.
STDAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);
// HKEY_CLASSES_ROOT\TypeLib\{LIBID}: the registered version with major wVerMajor and the highest
// minor not below wVerMinor; the locale lcid, else its primary language, else 0; "win64", else
// "win32". TYPE_E_LIBNOTREGISTERED when none is registered; the standard library stdole 2 is
// built in and found even when it is not registered.
STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// The path LoadRegTypeLib would load, in a BSTR the caller frees.
STDAPI QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName);
// Writes TypeLib\{LIBID}\<major>.<minor> (hex) with the library's help string (else its name),
// \<lcid hex>\win32 and \win64 = szFullPath, \FLAGS and \HELPDIR (szHelpDir, empty when null), and
// Interface\{IID} (name, ProxyStubClsid, ProxyStubClsid32, TypeLib with Version) for every
// dispinterface, dual or oleautomation interface. Registry failures: TYPE_E_REGISTRYACCESS.
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes what RegisterTypeLib wrote for that version and locale: the Interface keys that name
// this library (found through the registered file), both system kinds' path keys, the locale and
// version keys once nothing else is below them, and TypeLib\{LIBID} once it is empty.
// TYPE_E_REGISTRYACCESS when that registration does not exist.
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// ptinfo->GetIDsOfNames and ptinfo->Invoke, for IDispatch implementations driven by type information.
STDAPI DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);
STDAPI DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                  VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);
