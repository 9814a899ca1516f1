// Handles and waits: CloseHandle, WaitForSingleObject, WaitForMultipleObjects and Sleep, with the
// platform's WAIT_* results.
#pragma once

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

#define WAIT_OBJECT_0 ((DWORD)0x00000000L)
#define WAIT_ABANDONED ((DWORD)0x00000080L)
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_IO_COMPLETION ((DWORD)0x000000C0L)
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define INFINITE 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64
// WAIT_TIMEOUT (258) is in errorcodes.h, where the platform keeps it among the error numbers.

QCOMPAT_API BOOL WINAPI CloseHandle(HANDLE hObject);

QCOMPAT_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Not supported here: a wait on several objects of which one is a named (machine-wide) object
// fails with ERROR_NOT_SUPPORTED; one such handle alone is waited on as WaitForSingleObject does.
QCOMPAT_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                DWORD dwMilliseconds);

QCOMPAT_API void WINAPI Sleep(DWORD dwMilliseconds);
