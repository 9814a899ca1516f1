#include "qcompat/comsupport/issueerror.h"

#include "qcompat/comsupport/com_error.h"

void __stdcall _com_raise_error(HRESULT hr, IErrorInfo* perrinfo) { throw _com_error(hr, perrinfo); }

void __stdcall _com_issue_error(HRESULT hr) { _com_raise_error(hr, nullptr); }

void __stdcall _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* perrinfo = nullptr;
  ISupportErrorInfo* support = nullptr;
  // The thread's error information belongs to this failure only when the object says it reports
  // errors for that interface.
  if (punk && SUCCEEDED(punk->QueryInterface(__uuidof(ISupportErrorInfo), reinterpret_cast<void**>(&support))) && support) {
    const HRESULT supports = support->InterfaceSupportsErrorInfo(riid);
    support->Release();
    if (supports == S_OK && GetErrorInfo(0, &perrinfo) != S_OK) perrinfo = nullptr;
  }
  _com_raise_error(hr, perrinfo);
}
