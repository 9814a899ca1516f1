// The system's message text for an error number, the first piece of every error entry recorded
// for a failed system call.
#pragma once

#include "qlib/qutilitylib/qwstring.h"

// The text for a Win32 error or a COM result code, without trailing white space; never empty.
// Looks in the system message table, then in that of the HTTP client library if the process has
// loaded it, else gives "Unable to format error message from error number %d". Raises nothing;
// any thread may call it.
CQWString GetSystemErrorText(DWORD dwError);
