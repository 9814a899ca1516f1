// The user's own temporary folder, answered when TMP, TEMP and TMPDIR name none. Not exported.
//
// The platform's temporary folder belongs to its user, so this is never the shared /tmp itself:
// $XDG_RUNTIME_DIR when it is a folder of this account's that no other account may enter (the
// session manager makes it so), else /tmp/qcompat-<uid>, made on first use with mode 0700 and
// checked on every use. Another account that takes that name first can keep this account from
// having a temporary folder (ERROR_ACCESS_DENIED, the reason to the debugger output), never slip
// files into it.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

// ERROR_SUCCESS and the folder (no trailing separator), or the error.
DWORD UserTemporaryFolder(std::string& folder);

}  // namespace qcompat
