// The class framework's common definitions: its owning text, the unknown's IID comparison, class
// offsets and the linkage of its out-of-line parts and of the state that each module keeps for
// itself.
#pragma once

#include <cstdint>
#include <string>

#include "qcompat/base/base.h"
#include "qcompat/base/debugassert.h"
#include "qcompat/com/com.h"

// The framework is templates compiled into each module and a static library (qcompat_atl) linked
// into each: what a module keeps for itself (its module object pointer, its object map, its library
// id) and the framework's compiled functions must not be merged with another module's by the
// dynamic linker, nor exported by the module, whatever visibility the module is built with. The one
// exception is CAtlException (QCOMPAT_ATL_API): its type must be one across modules so that a catch
// in one module sees a throw from another. On Windows every DLL keeps its own symbols anyway.
#ifdef _WIN32
#define QCOMPAT_ATL_MODULE_LOCAL
#define QCOMPAT_ATL_API
#else
#define QCOMPAT_ATL_MODULE_LOCAL __attribute__((visibility("hidden")))
#define QCOMPAT_ATL_API QCOMPAT_CXX_API
#endif

#define ATL_NO_VTABLE
// Checked in debug and sanitizer builds, compiled out of release builds (debugassert.h).
#define ATLASSERT(expr) QCOMPAT_DEBUG_ASSERT_NAMED(expr, #expr)
#define ATLENSURE_RETURN(expr) \
  do {                         \
    if (!(expr)) return E_FAIL; \
  } while (0)

namespace ATL {

// The framework's owning text: OLECHAR is WCHAR on every platform it builds for.
typedef std::basic_string<OLECHAR> _AtlString;

inline bool InlineIsEqualUnknown(REFGUID rguid1) noexcept { return InlineIsEqualGUID(rguid1, IID_IUnknown); }

// The distance from the start of a Derived object to its Base part, as interface maps store it.
// The conversion is done on a made-up address, never dereferenced: no object is needed.
template <class Base, class Derived>
DWORD_PTR _AtlOffsetOfClass() noexcept {
  constexpr std::uintptr_t kProbe = 8;
  return reinterpret_cast<std::uintptr_t>(static_cast<Base*>(reinterpret_cast<Derived*>(kProbe))) - kProbe;
}

}  // namespace ATL

#define offsetofclass(base, derived) (::ATL::_AtlOffsetOfClass<base, derived>())
