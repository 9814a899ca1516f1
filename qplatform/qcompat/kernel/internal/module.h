// Modules as the platform names them. Not exported.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

// The module (its mapping address, the platform's HMODULE) that contains `address`; null when no
// loaded module does.
HMODULE ModuleFromAddress(const void* address);

// The file of a loaded module (null: the main program); empty when no module is mapped there.
std::string ModulePath(HMODULE module);

}  // namespace qcompat
