// The compiler's COM support: the error exception, the BSTR wrapper and the error-raising helpers.
#pragma once

#include "qcompat/com/com.h"
#include "qcompat/comsupport/bstr_t.h"
#include "qcompat/comsupport/com_error.h"
#include "qcompat/comsupport/issueerror.h"
