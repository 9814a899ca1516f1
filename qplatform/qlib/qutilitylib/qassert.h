// QASSERT(condition): QLib's debug assertion, for the preconditions that QLib's and the
// components' comments state (a lock held, a reference count above zero, an object of the right
// kind). Checked in debug and sanitizer builds, compiled out of release builds; a failed check
// names the condition, the file and the line on standard error and aborts. The same on both
// platforms. Usage:
//   QASSERT(m_nRefs > 0);
#pragma once

#include "qcompat/base/debugassert.h"

#define QASSERT(condition) QCOMPAT_DEBUG_ASSERT_NAMED(condition, #condition)
