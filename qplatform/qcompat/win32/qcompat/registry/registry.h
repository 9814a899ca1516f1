// The platform's registry on Windows: its own headers.
#pragma once

#include "qcompat/base/base.h"
