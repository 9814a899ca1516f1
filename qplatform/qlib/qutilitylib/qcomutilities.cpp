#include "qlib/qutilitylib/qcomutilities.h"

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qguid.h"
#include "qlib/qutilitylib/qsystemerror.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qcomutilities")

namespace {

const WCHAR kCreateObject[] = _T("CQCOMUtils::CreateObject");

// The object of the class, running, or a raised failure code.
CQComPtr<IUnknown> CreateRunning(REFCLSID rclsid) {
  return QGuard(kCreateObject, QSOURCEFILE, __LINE__, [&] {
    CQComPtr<IUnknown> pResult;
    CQComPtr<IUnknown> pCreated;
    HRESULT hr = CoCreateInstance(rclsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(pCreated.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr)) {
      hr = OleRun(pCreated.Get());
      if (SUCCEEDED(hr)) {
        hr = pCreated->QueryInterface(IID_IUnknown,
                                      reinterpret_cast<void**>(pResult.ReleaseAndGetAddressOf()));
      }
    }
    if (FAILED(hr)) {
      pResult.Reset();
      throw CQException(GetSystemErrorText(static_cast<DWORD>(hr)).c_str(), static_cast<int>(hr),
                        QSOURCEFILE, __LINE__, kCreateObject);
    }
    return pResult;
  });
}

}  // namespace

CQComPtr<IUnknown> CQCOMUtils::CreateObject(REFCLSID rclsid, LPCWSTR pszProgID) {
  return QGuard(kCreateObject, QSOURCEFILE, __LINE__, [&] {
    try {
      return CreateRunning(rclsid);
    } catch (CQException& e) {
      // Lands in the entry of the failure itself, the newest one that is not a frame.
      e.AddValue(_T("ClassID"), CQGUID::GUIDToString(rclsid).c_str());
      if (pszProgID) e.AddValue(_T("ProgID"), pszProgID);
      throw;
    }
  });
}
