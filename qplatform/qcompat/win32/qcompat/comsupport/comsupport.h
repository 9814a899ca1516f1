// The compiler's COM support on Windows: mingw-w64's comdef.h.
#pragma once

#include <comdef.h>

#include "qcompat/com/com.h"
