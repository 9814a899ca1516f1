// The error codes that QLib's own error entries carry, and the COM result code by which a failed
// guarded COM member says: the description of the error information is a CQException's XML form.
#pragma once

#include "qcompat/base/base.h"

// Codes of the method guard's entries.
inline constexpr int QERR_UNHANDLED_EXCEPTION = 1001;  // anything else was thrown
inline constexpr int QERR_STD_EXCEPTION = 1002;        // a standard library exception
inline constexpr int QERR_CHAR_EXCEPTION = 1003;       // a narrow C string was thrown
inline constexpr int QERR_WCHAR_EXCEPTION = 1004;      // a wide C string was thrown
inline constexpr int QERR_STACKTRACE = 1005;           // frame: passed through a guarded method
// Codes raised at throw sites across QLib.
inline constexpr int QERR_UNDEFINED = 1006;
inline constexpr int QERR_INVALID_PARAMETER = 1010;

#define QERR_UNDEFINED_TEXT _T("Undefined error.")
#define QERR_INVALID_PARAMETER_TEXT _T("Invalid function parameter.")

#define E_QEXCEPTION _HRESULT_TYPEDEF_(0x80045D53L)
