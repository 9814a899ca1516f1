// The event log's part of the registry: sources are registered under
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\EventLog\<log>\<source>. Not exported.
#pragma once

#include <string>
#include <string_view>

#include "qcompat/base/types.h"

namespace qcompat::eventlog {

inline constexpr char16_t kEventLogKey[] = u"System\\CurrentControlSet\\Services\\EventLog";
inline constexpr char16_t kApplicationLog[] = u"Application";

// The log under which `source` is registered; "Application" when it is registered nowhere (as
// the platform files unregistered sources) or the registry cannot be read.
std::u16string FindLogOfSource(std::u16string_view source);

// Whether HKEY_LOCAL_MACHINE\...\EventLog\<log>\<source> exists.
bool IsSourceRegistered(std::u16string_view log, std::u16string_view source);

// The EventMessageFile value of a registered source: ERROR_SUCCESS with its type and text (up to
// its first NUL), or the registry's error (ERROR_FILE_NOT_FOUND for a missing key or value).
// ERROR_INVALID_NAME when `log` or `source` could name another key (empty, or with a backslash).
LONG ReadEventMessageFile(std::u16string_view log, std::u16string_view source, DWORD& type, std::u16string& value);

}  // namespace qcompat::eventlog
