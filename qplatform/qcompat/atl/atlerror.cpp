// AtlSetErrorInfo and the string-table form of AtlReportError.
#include "qcompat/atl/atlerror.h"

#include "qcompat/com/com.h"

namespace ATL {

HRESULT WINAPI AtlSetErrorInfo(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile,
                               const IID& iid, HRESULT hRes) noexcept {
  if (hRes == 0) hRes = DISP_E_EXCEPTION;
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || !create) return hRes;
  create->SetGUID(iid);
  LPOLESTR progId = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
    create->SetSource(progId);
    CoTaskMemFree(progId);
  }
  create->SetDescription(const_cast<LPOLESTR>(lpszDesc ? lpszDesc : OLESTR("")));
  if (lpszHelpFile) create->SetHelpFile(const_cast<LPOLESTR>(lpszHelpFile));
  create->SetHelpContext(dwHelpID);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hRes;
}

HRESULT WINAPI AtlReportError(const CLSID& clsid, UINT nID, const IID& iid, HRESULT hRes, HINSTANCE hInst) noexcept {
  WCHAR text[1024];
  if (LoadStringW(hInst, nID, text, 1024) == 0) text[0] = _T('\0');
  return AtlSetErrorInfo(clsid, text, 0, nullptr, iid, hRes);
}

}  // namespace ATL
