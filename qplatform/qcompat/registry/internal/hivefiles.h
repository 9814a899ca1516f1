// Which file holds which hive, and this process's cache of open hives. Not exported.
#pragma once

#include <memory>

#include "qcompat/registry/internal/hive.h"

namespace qcompat::registry {

enum class HiveName { Machine, CurrentUser, Users, CurrentConfig };

// The hive of the current state root (read on every call, so that a change of QCOMPAT_ROOT is
// seen at once), created when missing. Connections are cached by file: a file that was removed or
// replaced since is opened afresh.
LONG OpenHive(HiveName name, std::shared_ptr<Hive>& out);

}  // namespace qcompat::registry
