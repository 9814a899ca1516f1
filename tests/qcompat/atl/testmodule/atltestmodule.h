// What a client of the test module knows of it: the declarations generated from its definition
// file, and its AppID.
#pragma once

#include "atltestmodule_idl.h"

inline constexpr char16_t kTestModuleAppId[] = u"{5D1F7A52-3C55-4C0E-9D43-0B0C5B6A7E00}";
