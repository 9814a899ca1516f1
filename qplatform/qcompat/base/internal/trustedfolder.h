// Whether a folder is out of reach of other accounts: the check behind the state root and the
// user's temporary folder. Not exported.
//
// Trusted accounts are this process's effective user and root; nobody else may decide what a
// trusted folder holds. Every folder from "/" down to the folder itself, and every symbolic link
// met on the way (its target is then walked the same way), must belong to a trusted account. A
// folder on the way must also be closed to writing by group and others, unless it has the sticky
// bit: there others may add entries but not rename or remove ours (the shared /tmp is such a
// folder), and the entry we step into must still be ours or root's. The folder itself admits no
// writer but its owner, sticky or not, since others could plant entries in it.
//
// Once a path passes, only trusted accounts can change what it names, so using it by name
// afterwards is safe from other accounts.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

// ERROR_SUCCESS, ERROR_ACCESS_DENIED for a path another account owns or may write, or the system's
// error; `reason` then says which entry failed and why, in a sentence. A relative path is taken
// from the working directory. With `create`, missing folders are made (mode 0700, so by this
// account); without it, a missing part passes, as this account will make it.
DWORD CheckTrustedFolder(const std::string& path, bool create, std::string& reason);

// Whether an account is trusted: this process's effective user or root.
bool IsTrustedOwner(unsigned uid);

// A file mode's permission bits as reasons show them: "0755".
std::string ModeText(unsigned mode);

}  // namespace qcompat
