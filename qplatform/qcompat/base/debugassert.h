// The debug assertion beneath the system's own (QASSERT in QLib, ATLASSERT in the class framework,
// QCOMPAT_DEBUG_ASSERT inside qcompat): a precondition that a comment states, checked in debug and
// sanitizer builds and compiled out of release builds. A failed check names the condition, the
// file and the line on standard error and aborts, so that a test stops at the broken invariant
// rather than somewhere after it. The header depends on nothing platform-specific, so that both
// platforms use it.
#pragma once

#include <cstdio>
#include <cstdlib>

// A release build defines NDEBUG. The sanitizer builds define KEVENT_CHECKED_BUILD as well
// (cmake/Sanitizers.cmake), since ThreadSanitizer's optimised configuration defines NDEBUG too.
#if !defined(NDEBUG) || defined(KEVENT_CHECKED_BUILD)
#define QCOMPAT_CHECKED_BUILD 1
#else
#define QCOMPAT_CHECKED_BUILD 0
#endif

#define QCOMPAT_DEBUG_ASSERT(condition) QCOMPAT_DEBUG_ASSERT_NAMED(condition, #condition)

// The form under QASSERT and ATLASSERT, which name the condition as their caller wrote it, before
// its macros are expanded.
#if QCOMPAT_CHECKED_BUILD
#define QCOMPAT_DEBUG_ASSERT_NAMED(condition, text) \
  ((condition) ? static_cast<void>(0) : ::qcompat_debug::AssertionFailed(text, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled: what only a check uses stays used.
#define QCOMPAT_DEBUG_ASSERT_NAMED(condition, text) static_cast<void>(sizeof(!(condition)))
#endif

namespace qcompat_debug {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s(%d): assertion failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace qcompat_debug
