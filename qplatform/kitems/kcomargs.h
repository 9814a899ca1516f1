// The arguments and results of the COM members: a BSTR argument as a view (null reads as empty),
// a result pointer checked, a text handed back as a new BSTR that the caller frees, a position
// checked against the entries it must fall among.
#pragma once

#include <cstddef>

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

inline CQWStringView KText(BSTR bstr) noexcept {
  return bstr ? CQWStringView(bstr, SysStringLen(bstr)) : CQWStringView();
}

// An optional VARIANT argument left out: VT_ERROR with DISP_E_PARAMNOTFOUND, as a caller omits it,
// or VT_EMPTY.
bool KIsOmitted(const VARIANT& var) noexcept;
// ToString's format argument is reserved: only its absence is accepted, so that a meaning given
// to it later cannot change what an existing caller gets. Raises CQException otherwise.
void KCheckFormatOmitted(const VARIANT& varFormat, LPCWSTR pszMethod);

// Raises CQException (QERR_INVALID_PARAMETER) naming pszMethod when p is null.
void KCheckResult(const void* p, LPCWSTR pszMethod);
// *pbstr becomes a new BSTR holding text (pbstr checked as KCheckResult does).
void KReturnText(BSTR* pbstr, CQWStringView text, LPCWSTR pszMethod);
// nPosition as an index among nCount values of an item (bItem) or entries of an enumeration, one
// past the last included when bEnd (a place to insert at); raises CQException (KERR_INDEX)
// otherwise.
size_t KCheckPosition(LONGLONG nPosition, size_t nCount, bool bEnd, bool bItem, LPCWSTR pszMethod);
