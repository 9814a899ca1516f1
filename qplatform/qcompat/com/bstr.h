// BSTR: NUL-terminated UTF-16 data preceded by its 32-bit byte length, made and freed only by these
// functions. A null BSTR is a valid empty string (length 0).
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz);
STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Keeps odd byte lengths; the data is followed by a NUL WCHAR.
STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len);
STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len);
STDAPI_(void) SysFreeString(BSTR bstrString);
STDAPI_(UINT) SysStringLen(BSTR pbstr);
STDAPI_(UINT) SysStringByteLen(BSTR bstr);
