// The error entries QLib records for a failed system call. Callers add their own entries and
// named values, then throw.
#pragma once

#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qerrorcodes.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"

// A Win32 error: the system's text for it and HRESULT_FROM_WIN32 of it as the code.
inline CQException QSystemErrorException(DWORD dwError, LPCWSTR pszSourceFile, int nLine,
                                         LPCWSTR pszMethod) {
  return CQException(GetSystemErrorText(dwError).c_str(),
                     static_cast<int>(HRESULT_FROM_WIN32(dwError)), pszSourceFile, nLine,
                     pszMethod);
}

// A C run-time error: the run-time's text for errno and errno itself as the code, or "Undefined
// error." (1006) when the run-time has no text for it.
inline CQException QRuntimeErrorException(int nErrno, LPCWSTR pszSourceFile, int nLine,
                                          LPCWSTR pszMethod) {
  WCHAR szText[1024] = {};
  if (_wcserror_s(szText, sizeof(szText) / sizeof(szText[0]), nErrno) != 0 || szText[0] == 0) {
    return CQException(QERR_UNDEFINED_TEXT, QERR_UNDEFINED, pszSourceFile, nLine, pszMethod);
  }
  return CQException(szText, nErrno, pszSourceFile, nLine, pszMethod);
}
