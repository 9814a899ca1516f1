// Error information from the class framework: AtlReportError (what CComCoClass::Error calls) and
// ISupportErrorInfoImpl, the answer to "does this object report errors for that interface?".
#pragma once

#include "qcompat/atl/atldef.h"
#include "qcompat/com/com.h"

namespace ATL {

// Creates error information (GUID iid, source the ProgID of clsid when it has one, the description,
// help file and context) and hands it to the thread; answers hRes, or DISP_E_EXCEPTION for 0.
// Failures while building the error information leave the thread's slot alone.
QCOMPAT_ATL_MODULE_LOCAL HRESULT WINAPI AtlSetErrorInfo(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID,
                                                        LPCOLESTR lpszHelpFile, const IID& iid, HRESULT hRes) noexcept;

inline HRESULT WINAPI AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL,
                                     HRESULT hRes = 0) noexcept {
  return AtlSetErrorInfo(clsid, lpszDesc, 0, nullptr, iid, hRes);
}
inline HRESULT WINAPI AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, DWORD dwHelpID, LPCOLESTR lpszHelpFile,
                                     const IID& iid = GUID_NULL, HRESULT hRes = 0) noexcept {
  return AtlSetErrorInfo(clsid, lpszDesc, dwHelpID, lpszHelpFile, iid, hRes);
}
// The description is string nID of hInst's string table (empty when it has none).
QCOMPAT_ATL_MODULE_LOCAL HRESULT WINAPI AtlReportError(const CLSID& clsid, UINT nID, const IID& iid, HRESULT hRes,
                                                       HINSTANCE hInst) noexcept;

// S_OK for the one interface piid, S_FALSE for every other.
template <const IID* piid>
class ATL_NO_VTABLE ISupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override { return InlineIsEqualGUID(riid, *piid) ? S_OK : S_FALSE; }
};

}  // namespace ATL
