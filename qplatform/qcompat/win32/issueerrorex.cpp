// _com_issue_errorex for the win32 build. mingw-w64's comdef.h declares it but its run-time
// libraries define none (the platform's own compiler has it in its COM support library), so the
// modules that raise COM errors with an object's error information link this one.
#include <comdef.h>

void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* perrinfo = nullptr;
  ISupportErrorInfo* support = nullptr;
  // The thread's error information belongs to this failure only when the object says it reports
  // errors for that interface.
  if (punk && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support) {
    const HRESULT supports = support->InterfaceSupportsErrorInfo(riid);
    support->Release();
    if (supports == S_OK && GetErrorInfo(0, &perrinfo) != S_OK) perrinfo = nullptr;
  }
  _com_raise_error(hr, perrinfo);
}
