// The platform's event log on Windows: its own headers.
#pragma once

#include "qcompat/base/base.h"
