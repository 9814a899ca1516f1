// The registrar: runs registration scripts (.rgs text) in register or unregister mode.
//
// A script names keys below root keys (HKCR, HKCU, HKLM, HKU, HKCC or their full names), nested in
// braces; a key may carry a default value (`Key = s 'text'`), named values (`val Name = d '5'`), and
// one marker: ForceRemove (deleted with its tree, then written afresh at registration; removed with
// its tree at unregistration), NoRemove (never removed; what the script names below it still is),
// Delete (deleted at registration, ignored at unregistration). Value types: s (REG_SZ), d (REG_DWORD,
// decimal or 0x hexadecimal), b (REG_BINARY, hexadecimal byte pairs). Quoted texts double a quote
// (''). Before parsing, %NAME% is replaced by the replacement of that name (AddReplacement; names
// compare case-insensitively); %% is a percent sign; a name without a replacement is an error.
// Unregistration removes a key only once nothing it holds is left (so keys and values that others
// added keep it). Malformed scripts write nothing and fail with DISP_E_EXCEPTION, sending one
// debugger-output line that names the script's line; a failing registry call stops the run with its
// HRESULT (what was written before stays). One CRegObject serves one thread at a time.
#pragma once

#include "qcompat/atl/atldef.h"

namespace ATL {

// A replacement-variable pair of a module's script run; lists end with {NULL, NULL}.
struct _ATL_REGMAP_ENTRY {
  LPCOLESTR szKey;
  LPCOLESTR szData;
};

// What a module adds its common replacements through.
struct IRegistrarBase : public IUnknown {
  STDMETHOD(AddReplacement)(LPCOLESTR key, LPCOLESTR item) PURE;
  STDMETHOD(ClearReplacements)() PURE;
};

// The registrar object. It lives on the stack of the run that uses it: AddRef and Release do not
// count, and QueryInterface answers IUnknown only.
class QCOMPAT_ATL_MODULE_LOCAL CRegObject : public IRegistrarBase {
 public:
  CRegObject() noexcept;
  ~CRegObject() noexcept;
  CRegObject(const CRegObject&) = delete;
  CRegObject& operator=(const CRegObject&) = delete;

  HRESULT FinalConstruct() noexcept { return S_OK; }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }

  // A later replacement of the same name wins.
  STDMETHOD(AddReplacement)(LPCOLESTR lpszKey, LPCOLESTR lpszItem) override;
  STDMETHOD(ClearReplacements)() override;

  HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR bstrData);
  HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR bstrData);
  // The script is resource (szType, szID) of the module file bstrFileName (loaded for the run when
  // it is not loaded yet). The resource text is UTF-8 (the ANSI code page), or UTF-16 with its mark.
  HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType);
  HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType);
  HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR bstrFileName, UINT nID, LPCOLESTR szType);
  HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR bstrFileName, UINT nID, LPCOLESTR szType);
  // The same for a module already loaded, by its handle (the class framework's module uses this).
  HRESULT STDMETHODCALLTYPE ModuleResourceRun(HINSTANCE hInst, LPCOLESTR szID, LPCOLESTR szType, BOOL bRegister);

 private:
  struct Data;
  HRESULT RunText(LPCOLESTR text, BOOL bRegister, LPCOLESTR origin);
  HRESULT RunFileResource(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType, BOOL bRegister);
  Data* m_pData;
};

}  // namespace ATL
