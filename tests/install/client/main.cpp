// Uses a little of each installed library: qcompat's BSTR functions and the compiler COM support,
// the class framework's compiled code, QLib's text helper and exception, the identifiers
// generated from the component's interface definitions, and its outer listener class. Every area
// header is included, so that one that needs a header not installed fails the build. Exits 0 when
// every result is the expected one, otherwise 1 with the first failed check on stderr.
#include <cstdio>

#include "kevent.h"
#include "kevent/kouterlistener.h"
#include "qcompat/atl/atl.h"
#include "qcompat/base/base.h"
#include "qcompat/com/com.h"
#include "qcompat/comsupport/comsupport.h"
#include "qcompat/eventlog/eventlog.h"
#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qstring.h"

namespace {

bool Check(bool bOk, const char* pszWhat) {
  if (!bOk) std::fprintf(stderr, "install client: %s\n", pszWhat);
  return bOk;
}

bool CheckBstr() {
  BSTR bstr = SysAllocString(OLESTR("KEvent"));
  const bool bOk = bstr != nullptr && SysStringLen(bstr) == 6;
  SysFreeString(bstr);
  return Check(bOk, "SysAllocString/SysStringLen");
}

bool CheckComSupport() {
  const _bstr_t text(OLESTR("KEvent"));
  return Check(text.length() == 6 && text == _bstr_t(OLESTR("KEvent")), "_bstr_t");
}

// AtlReportError hands the thread error information through the framework's AtlSetErrorInfo.
bool CheckClassFramework() {
  const HRESULT hr = AtlReportError(GUID_NULL, OLESTR("installed framework"), IID_IUnknown, E_INVALIDARG);
  CComPtr<IErrorInfo> info;
  if (!Check(hr == E_INVALIDARG && GetErrorInfo(0, &info) == S_OK && info, "AtlReportError")) return false;
  CComBSTR description;
  return Check(SUCCEEDED(info->GetDescription(&description)) && description == OLESTR("installed framework"),
               "AtlReportError's description");
}

bool CheckQLib() {
  if (!Check(CQStringHelper::IntToString(-42) == _T("-42"), "CQStringHelper::IntToString")) {
    return false;
  }
  try {
    throw CQException(_T("installed"), E_INVALIDARG, _T("main.cpp"), __LINE__, _T("CheckQLib"));
  } catch (const CQException& e) {
    CQWString strDescription;
    e.GetDescription(strDescription);
    return Check(e.GetHResult() == E_INVALIDARG, "CQException::GetHResult") &&
           Check(strDescription.find(_T("installed")) != CQWString::npos,
                 "CQException::GetDescription");
  }
  return Check(false, "CQException not caught");
}

bool CheckIdentifiers() {
  return Check(IsEqualIID(__uuidof(IKEventControl), IID_IKEventControl) &&
                   IID_IKEventControl.Data1 == 0xE3ECD7F6,
               "IID_IKEventControl") &&
         Check(IsEqualIID(__uuidof(IKEnum), IID_IKEnum), "IID_IKEnum");
}

// The class a client of the inner event listener derives from, from the installed header.
bool CheckOuterListener() {
  struct COuter : CKOuterEventListener {
    int nEvents = 0;
    void OnEvent(IDispatch* pEvent) override {
      ++nEvents;
      if (pEvent) pEvent->Release();
    }
  } outer;
  CKOuterEventListener& listener = outer;
  listener.OnEvent(nullptr);
  return Check(outer.nEvents == 1, "CKOuterEventListener::OnEvent");
}

}  // namespace

int main() {
  return CheckBstr() && CheckComSupport() && CheckClassFramework() && CheckQLib() && CheckIdentifiers() &&
                 CheckOuterListener()
             ? 0
             : 1;
}
