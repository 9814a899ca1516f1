// The platform's base: basic types, result codes, the last error, wide text, message texts,
// debugger output, system time, and the C++ overloads of the C library's wide-string functions
// for WCHAR.
#pragma once

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/exports.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/base/staterootcheck.h"
#include "qcompat/base/systime.h"
#include "qcompat/base/text.h"
#include "qcompat/base/types.h"
#include "qcompat/base/wcharclass.h"
#include "qcompat/base/wcs.h"
