// The platform's COM and OLE Automation runtime on Windows: its own headers.
#pragma once

#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>

#include "qcompat/base/base.h"
