// Synchronisation objects: critical sections, events and mutexes.
//
// Unnamed events and mutexes belong to this process. Named ones are shared between processes:
// each name is a POSIX shared-memory object that every process opening the name maps, so that a
// named mutex excludes across processes and is reported WAIT_ABANDONED to the next waiter when
// its owner died holding it. "Global\" names are machine-wide; "Local\" names, and names without
// a prefix, are the account's own, as the platform's session namespace is the session's; names
// are case-sensitive. A name held by an object of another kind is refused with
// ERROR_INVALID_HANDLE. A mutex whose security lets other accounts open it keeps its exclusion
// where they cannot forge it (kernel/filelockmutex.h).
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"
#include "qcompat/kernel/security.h"

// A recursive lock within one process. Opaque to callers, as on the platform; it has the
// platform's size on this 64-bit platform and holds the pthread mutex that implements it, so it
// lives by value wherever the caller puts it and needs no allocation.
typedef struct _RTL_CRITICAL_SECTION {
  alignas(8) BYTE Opaque[40];
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION PCRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION LPCRITICAL_SECTION;

#define CRITICAL_SECTION_NO_DEBUG_INFO 0x01000000

QCOMPAT_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// The spin count is kept for the platform's signature only: the pthread mutex decides how it waits.
QCOMPAT_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                              DWORD dwSpinCount);
QCOMPAT_API BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount,
                                                    DWORD Flags);
QCOMPAT_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QCOMPAT_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QCOMPAT_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QCOMPAT_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Events.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

QCOMPAT_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                       BOOL bInitialState, LPCWSTR lpName);
QCOMPAT_API HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                                         DWORD dwDesiredAccess);
QCOMPAT_API HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
QCOMPAT_API BOOL WINAPI SetEvent(HANDLE hEvent);
QCOMPAT_API BOOL WINAPI ResetEvent(HANDLE hEvent);

// Mutexes. Recursive for the owning thread; ownership belongs to the thread, not to the handle.
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001

QCOMPAT_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                       LPCWSTR lpName);
QCOMPAT_API HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCWSTR lpName, DWORD dwFlags,
                                         DWORD dwDesiredAccess);
QCOMPAT_API HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
QCOMPAT_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);

// qcompat's own, for tests and administration tools: the POSIX shared-memory name (with its
// leading '/') that stands for a kernel object name. Returns the length without the NUL when it
// fits in nSize bytes, else the size needed with the NUL; 0 with the last error set for a name
// that no object can have. Named objects are never unlinked by qcompat (see
// sharedobject.h); a tool that knows no process uses a name may shm_unlink this name.
QCOMPAT_API DWORD WINAPI QCompatGetKernelObjectStorageName(LPCWSTR lpName, LPSTR lpBuffer, DWORD nSize);
