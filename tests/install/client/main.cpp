// Uses a little of each installed library: qcompat's BSTR functions, QLib's text helper and
// exception, and the identifiers generated from the component's interface definitions. Exits 0 when
// every result is the expected one, otherwise 1 with the first failed check on stderr.
#include <cstdio>

#include "kevent.h"
#include "qcompat/base/base.h"
#include "qcompat/com/com.h"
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

}  // namespace

int main() {
  return CheckBstr() && CheckQLib() && CheckIdentifiers() ? 0 : 1;
}
