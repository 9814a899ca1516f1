// System time: the current time as SYSTEMTIME or FILETIME (100-nanosecond intervals since
// 1601-01-01 UTC), and the conversions between the two.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

QCOMPAT_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
QCOMPAT_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
QCOMPAT_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
QCOMPAT_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
QCOMPAT_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
