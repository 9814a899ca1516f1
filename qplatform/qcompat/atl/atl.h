// The class framework: for now its HRESULT exception.
#pragma once

#include "qcompat/atl/atlexcept.h"

// As on the platform, code sees the framework's names without qualification unless it opts out.
#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
