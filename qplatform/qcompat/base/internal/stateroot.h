// The state root: the one directory below which machine and user state (registry hives, event
// log) lives. Not exported; the tools reach CheckStateRoot through QCompatCheckStateRoot.
//
// Its path is read on every call, so that a test that points QCOMPAT_ROOT elsewhere is seen at
// once: $QCOMPAT_ROOT when set and not empty, else ${XDG_STATE_HOME:-$HOME/.local/state}/qcompat,
// with the home folder from the account database when HOME is unset. There is no fallback: a root
// that cannot be named, or that another account owns or may write (trustedfolder.h), fails every
// call that needs it, with the reason sent to the debugger output. Once a root has passed, a
// thread looks again at the root folder itself on later calls, not at the way to it, which only
// accounts this one trusts can change.
#pragma once

#include <string>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

namespace qcompat {

// The state root, checked but not made: ERROR_SUCCESS (a missing root passes), ERROR_ACCESS_DENIED
// for one out of this account's hands, or another error.
DWORD StateRoot(std::string& root);

// StateRoot(), made (mode 0700, parents as needed) when missing.
DWORD EnsureStateRoot(std::string& root);

// A state root named by an earlier StateRoot() (a handle may outlive a change of QCOMPAT_ROOT),
// checked again and made when missing.
DWORD EnsureStateFolder(const std::string& root);

// The state root as StateRoot() checks it, and on failure the reason in a sentence ("the state root
// /x is refused: ..."). `root` is set whenever it can be named. Nothing goes to the debugger output.
DWORD CheckStateRoot(std::string& root, std::string& reason);

}  // namespace qcompat
