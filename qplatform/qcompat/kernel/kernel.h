// The platform's kernel: handles, waits, events, critical sections, mutexes (unnamed and
// machine-wide named ones), the little of security descriptors that named objects need, threads,
// time, environment and thread locale.
#pragma once

#include "qcompat/base/base.h"

#define WAIT_OBJECT_0 ((DWORD)0x00000000L)
#define WAIT_ABANDONED ((DWORD)0x00000080L)
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define INFINITE 0xFFFFFFFF

QCOMPAT_API BOOL WINAPI CloseHandle(HANDLE hObject);
