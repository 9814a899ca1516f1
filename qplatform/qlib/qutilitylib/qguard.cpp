// The guard's inner handlers and the outer handlers that are not templates.
#include "qlib/qutilitylib/qguard.h"

#include <exception>
#include <memory>

#include "qcompat/com/com.h"
#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qassert.h"
#include "qlib/qutilitylib/qcomptr.h"

namespace {

// A narrow text of the C++ library, in the system's narrow code page, as wide text.
CQWString FromNarrow(const char* psz) {
  if (!psz || !*psz) return CQWString();
  const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
  if (cch <= 1) return CQWString();
  CQWString text(static_cast<size_t>(cch), 0);
  MultiByteToWideChar(CP_ACP, 0, psz, -1, text.data(), cch);
  text.resize(static_cast<size_t>(cch - 1));
  return text;
}

// The ProgID registered for a class, empty when there is none.
CQWString QProgIDFromCLSID(REFCLSID rclsid) {
  LPOLESTR pszProgID = nullptr;
  const HRESULT hr = ProgIDFromCLSID(rclsid, &pszProgID);
  const CQCoTaskMemPtr<OLECHAR> progID(pszProgID);
  if (FAILED(hr) || !progID) return CQWString();
  return CQWString(progID.get());
}

struct ReleaseInterface {
  void operator()(IUnknown* p) const { p->Release(); }
};
template <class I>
using CQReleasing = std::unique_ptr<I, ReleaseInterface>;

}  // namespace

CQException QGuardConvertCurrent(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine) {
  QASSERT(std::current_exception() != nullptr);  // only inside a catch block
  try {
    throw;
  } catch (const _com_error& error) {
    CQException exception(error);
    exception.AddEntry(_T(""), QERR_STACKTRACE, pszSourceFile, nLine, pszMethod);
    return exception;
  } catch (CQException& exception) {
    exception.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, pszSourceFile, nLine, pszMethod);
    return exception;
  } catch (const std::exception& error) {
    const CQWString text = CQWString(_T("std exception caught: ")) + FromNarrow(error.what());
    return CQException(text.c_str(), QERR_STD_EXCEPTION, pszSourceFile, nLine, pszMethod);
  } catch (const char* psz) {
    const CQWString text = CQWString(_T("char* exception caught: ")) + FromNarrow(psz);
    return CQException(text.c_str(), QERR_CHAR_EXCEPTION, pszSourceFile, nLine, pszMethod);
  } catch (const WCHAR* psz) {
    const CQWString text = CQWString(_T("wchar_t* exception caught: ")) + (psz ? psz : _T(""));
    return CQException(text.c_str(), QERR_WCHAR_EXCEPTION, pszSourceFile, nLine, pszMethod);
  } catch (...) {
    return CQException(_T("Unhandled exception caught (Possibly caused by access violation)"),
                       QERR_UNHANDLED_EXCEPTION, pszSourceFile, nLine, pszMethod);
  }
}

HRESULT QComGuardFailed(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, REFIID riid,
                        REFCLSID rclsid) noexcept {
  // Whatever an earlier call left on this thread must not pass for this failure's description.
  SetErrorInfo(0, nullptr);
  try {
    CQWString xml;
    QGuardConvertCurrent(pszMethod, pszSourceFile, nLine).GetXML(xml);

    ICreateErrorInfo* pCreateRaw = nullptr;
    if (FAILED(CreateErrorInfo(&pCreateRaw)) || !pCreateRaw) return E_QEXCEPTION;
    const CQReleasing<ICreateErrorInfo> pCreate(pCreateRaw);
    pCreate->SetGUID(riid);
    const CQWString progID = QProgIDFromCLSID(rclsid);
    if (!progID.empty()) pCreate->SetSource(const_cast<LPOLESTR>(progID.c_str()));
    pCreate->SetDescription(const_cast<LPOLESTR>(xml.c_str()));

    IErrorInfo* pInfoRaw = nullptr;
    if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfoRaw))) &&
        pInfoRaw) {
      const CQReleasing<IErrorInfo> pInfo(pInfoRaw);
      SetErrorInfo(0, pInfo.get());
    }
  } catch (...) {
    // Out of memory while describing the failure: the result says enough.
  }
  return E_QEXCEPTION;
}

void QDebugOutputCurrent(LPCWSTR pszMethod) noexcept {
  try {
    const CQWString method = pszMethod ? pszMethod : _T("");
    try {
      throw;
    } catch (const CQException& exception) {
      CQWString description;
      exception.GetDescription(description);
      OutputDebugStringW(
          (CQWString(_T("Error in logging function ")) + method + _T(" : \n") + description).c_str());
    } catch (...) {
      OutputDebugStringW((CQWString(_T("Access violation in logging function ")) + method).c_str());
    }
  } catch (...) {
    // Nothing is left to report to.
  }
}
