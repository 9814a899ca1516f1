// The COM and OLE Automation runtime: interfaces, identifiers, BSTR, VARIANT, GUID and time
// functions, the task allocator and per-thread error information.
#pragma once

#include "qcompat/base/base.h"
#include "qcompat/com/apartment.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/cocreate.h"
#include "qcompat/com/dispatch.h"
#include "qcompat/com/dispcall.h"
#include "qcompat/com/errorinfo.h"
#include "qcompat/com/globalinterfacetable.h"
#include "qcompat/com/guidstring.h"
#include "qcompat/com/malloc.h"
#include "qcompat/com/resource.h"
#include "qcompat/com/methodmacros.h"
#include "qcompat/com/runnable.h"
#include "qcompat/com/taskmem.h"
#include "qcompat/com/typelib.h"
#include "qcompat/com/unknown.h"
#include "qcompat/com/uuidof.h"
#include "qcompat/com/variant.h"
#include "qcompat/com/varianttime.h"
#include "qcompat/com/varianttypes.h"
