// Result pointers, BSTR results and positions.
#include "kcomargs.h"

#include "kitemserrors.h"
#include "knumbertext.h"
#include "qlib/qutilitylib/qerrorcodes.h"
#include "qlib/qutilitylib/qexception.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kcomargs")

bool KIsOmitted(const VARIANT& var) noexcept {
  return var.vt == VT_EMPTY || (var.vt == VT_ERROR && var.scode == DISP_E_PARAMNOTFOUND);
}

void KCheckFormatOmitted(const VARIANT& varFormat, LPCWSTR pszMethod) {
  if (!KIsOmitted(varFormat)) {
    throw CQException(_T("The format argument of ToString is reserved; leave it out."), KERR_RESERVED_ARGUMENT,
                      QSOURCEFILE, __LINE__, pszMethod);
  }
}

void KCheckResult(const void* p, LPCWSTR pszMethod) {
  if (!p) {
    throw CQException(
        _T("Invalid function parameter: the pointer for the result is null; pass the address of ")
        _T("a variable to receive it."),
        QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__, pszMethod);
  }
}

void KReturnText(BSTR* pbstr, CQWStringView text, LPCWSTR pszMethod) {
  KCheckResult(pbstr, pszMethod);
  *pbstr = nullptr;
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!bstr) {
    throw CQException(_T("The text could not be handed back (out of memory)."), E_OUTOFMEMORY, QSOURCEFILE, __LINE__,
                      pszMethod);
  }
  *pbstr = bstr;
}

size_t KCheckPosition(LONGLONG nPosition, size_t nCount, bool bEnd, bool bItem, LPCWSTR pszMethod) {
  const size_t nLimit = bEnd ? nCount + 1 : nCount;
  if (nPosition >= 0 && static_cast<ULONGLONG>(nPosition) < nLimit) return static_cast<size_t>(nPosition);
  const CQWString holds = nCount == 0   ? CQWString(bItem ? _T("no values") : _T("no entries"))
                          : nCount == 1 ? CQWString(bItem ? _T("1 value") : _T("1 entry"))
                                        : KUnsignedText(nCount) + (bItem ? _T(" values") : _T(" entries"));
  const CQWString valid = nLimit == 0   ? CQWString(_T("no position is valid"))
                          : nLimit == 1 ? CQWString(_T("the only valid position is 0"))
                                        : _T("valid positions are 0 to ") + KUnsignedText(nLimit - 1);
  const CQWString description = _T("There is no position ") + KSignedText(nPosition) +
                                (bItem ? _T(" in the item: it holds ") : _T(" in the enumeration: it holds ")) + holds +
                                _T(", and ") + valid + _T(".");
  CQException exception(description.c_str(), KERR_INDEX, QSOURCEFILE, __LINE__, pszMethod);
  exception.AddValue(_T("Position"), KSignedText(nPosition).c_str());
  exception.AddValue(_T("Count"), KUnsignedText(nCount).c_str());
  throw exception;
}
