// The process environment as qcompat reads it. Not exported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qcompat/base/types.h"

namespace qcompat {

// The value of an environment variable, found as the platform finds it (an exact match first,
// then one that differs in ASCII case only), with TEMP and TMP standing for the temporary
// directory when the environment lacks them. Safe against SetEnvironmentVariableW on other
// threads.
std::optional<std::string> LookupEnvironment(std::string_view name);

// The temporary directory without a trailing separator: TMP, TEMP, TMPDIR, the first that is set
// and not empty, else the user's own folder (tempfolder.h). GetTempPathW answers from the same
// rule. ERROR_SUCCESS, or the error of a user's folder that cannot be had.
DWORD TemporaryDirectory(std::string& directory);

}  // namespace qcompat
