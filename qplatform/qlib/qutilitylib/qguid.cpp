#include "qlib/qutilitylib/qguid.h"

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qguid")

CQWString CQGUID::GUIDToString(REFGUID rguid) {
  LPOLESTR pszBraced = nullptr;
  HRESULT hr = StringFromCLSID(rguid, &pszBraced);
  const CQCoTaskMemPtr<OLECHAR> braced(pszBraced);
  if (SUCCEEDED(hr) && !braced) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    throw CQException(GetSystemErrorText(static_cast<DWORD>(hr)).c_str(), static_cast<int>(hr),
                      QSOURCEFILE, __LINE__, _T("CQGUID::GUIDToString"));
  }

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the braces go, the hexadecimal letters are lowered.
  CQWString strText(braced.get());
  if (strText.size() >= 2) strText = strText.substr(1, strText.size() - 2);
  for (WCHAR& ch : strText) {
    if (ch >= _T('A') && ch <= _T('F')) ch = static_cast<WCHAR>(ch - _T('A') + _T('a'));
  }
  return strText;
}
