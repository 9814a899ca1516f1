// Threads: creation on pthreads, ids, priority (best effort), names for debuggers, exit codes and
// the thread locale.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"
#include "qcompat/kernel/security.h"

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259L

// The thread's handle is waitable and is signalled when the thread has ended. Not supported here:
// lpThreadAttributes' descriptor (a thread handle is never opened by name).
QCOMPAT_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                       LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                       DWORD dwCreationFlags, LPDWORD lpThreadId);
QCOMPAT_API DWORD WINAPI ResumeThread(HANDLE hThread);
QCOMPAT_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
QCOMPAT_API DWORD WINAPI GetThreadId(HANDLE Thread);

// The pseudo handle (HANDLE)-2 meaning "the calling thread"; closing it has no effect.
QCOMPAT_API HANDLE WINAPI GetCurrentThread(void);
// The kernel's id of the calling thread (gettid), as tools such as ps and gdb show it.
QCOMPAT_API DWORD WINAPI GetCurrentThreadId(void);
QCOMPAT_API DWORD WINAPI GetCurrentProcessId(void);
// The pseudo handle (HANDLE)-1 meaning "the calling process", for the calls that take one.
QCOMPAT_API HANDLE WINAPI GetCurrentProcess(void);

// Priorities. The value set is remembered and read back; applying it to the scheduler (a nice
// value relative to the process's) is best effort, since raising it needs privileges here.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

QCOMPAT_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
QCOMPAT_API int WINAPI GetThreadPriority(HANDLE hThread);

// The thread's name for debuggers; the kernel keeps at most 15 bytes of it (UTF-8, cut at a
// character boundary).
QCOMPAT_API HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription);

// The thread locale. Every thread starts with the user default locale, which here is English
// (United States), 0x0409: this layer's own texts are English.
QCOMPAT_API LCID WINAPI GetThreadLocale(void);
QCOMPAT_API BOOL WINAPI SetThreadLocale(LCID Locale);
QCOMPAT_API LCID WINAPI GetUserDefaultLCID(void);
