// The platform's event log: registering an event source and reporting events to it. Records are
// kept in a database below the state root, shared by every process, and read back by the tools
// through qcompat/eventlog/internal/eventrecords.h.
#pragma once

#include "qcompat/base/base.h"

// Event types (wType of ReportEventW).
#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

typedef PVOID PSID;

// Only the local machine's event log is served: a server name other than this machine's fails with
// RPC_S_SERVER_UNAVAILABLE, as for a server that cannot be reached.
QCOMPAT_API HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
QCOMPAT_API BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);
// lpUserSid is accepted and not recorded: this platform has no security identifiers.
QCOMPAT_API BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                                     PSID lpUserSid, WORD wNumStrings, DWORD dwDataSize,
                                     LPCWSTR* lpStrings, LPVOID lpRawData);
