// The compiler's COM support: the error exception, the BSTR and VARIANT wrappers, counted interface
// pointers and the error-raising helpers.
#pragma once

#include "qcompat/com/com.h"
#include "qcompat/comsupport/bstr_t.h"
#include "qcompat/comsupport/com_error.h"
#include "qcompat/comsupport/comptr.h"
#include "qcompat/comsupport/issueerror.h"
#include "qcompat/comsupport/variant_t.h"
