// CQException from a COM error: a failed call's result code and the error information that came
// with it.
#include "qcompat/com/com.h"
#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"

namespace {

CQWString Text(const _bstr_t& text) {
  const WCHAR* psz = text;
  return psz ? CQWString(psz, text.length()) : CQWString();
}

}  // namespace

CQException::CQException(const _com_error& error) : CQException() {
  const HRESULT hr = error.Error();
  CQWString description = Text(error.Description());
  if (hr == E_QEXCEPTION) {
    SetXML(description);
    return;
  }
  if (description.empty()) {
    const WCHAR* pszMessage = error.ErrorMessage();
    if (pszMessage) description = pszMessage;
  }
  if (description.empty()) description = GetSystemErrorText(static_cast<DWORD>(hr));
  AppendEntry(description.c_str(), static_cast<int>(hr));
  const CQWString helpFile = Text(error.HelpFile());
  if (!helpFile.empty()) AddValue(_T("sourcefile"), helpFile.c_str());
}

CQException::CQException(HRESULT hr, IErrorInfo* pErrorInfo)
    : CQException(_com_error(hr, pErrorInfo, true)) {}
