// The system message table: one English text of our own for each Win32 error and HRESULT that
// this platform produces. Not exported; FormatMessageW reads it.
#pragma once

#include "qcompat/base/types.h"

namespace qcompat {

// The text stored for exactly this number (ending in CR LF, as the platform's texts do), or null.
// No mapping is applied here: an HRESULT of the Win32 facility has no entry of its own.
const WCHAR* FindSystemMessage(DWORD id);

}  // namespace qcompat
