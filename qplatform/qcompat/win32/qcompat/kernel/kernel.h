// The platform's kernel on Windows: its own headers.
#pragma once

#include "qcompat/base/base.h"
#include <aclapi.h>  // GetSecurityInfo, which <windows.h> leaves out
