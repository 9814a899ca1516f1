// The state root: the one directory below which machine and user state (registry hives, event
// log) lives. Not exported.
#pragma once

#include <string>

namespace qcompat {

// $QCOMPAT_ROOT when set and not empty, else ${XDG_STATE_HOME:-$HOME/.local/state}/qcompat. Read
// on every call, so that a test that points QCOMPAT_ROOT elsewhere is seen at once.
std::string StateRoot();

// StateRoot(), created (mode 0700, parents as needed) when missing. Returns false, with errno
// set, when it cannot be created.
bool EnsureStateRoot(std::string& root);

}  // namespace qcompat
