// The class framework's platform seam on Linux: qcompat's module table and UTF conversions.
#include "qcompat/atl/atlplatform.h"

#include "qcompat/base/utf.h"
#include "qcompat/kernel/module.h"

namespace ATL {

HINSTANCE _AtlPlatformModuleOf(const void* address) noexcept { return qcompat::ModuleFromAddress(address); }

_AtlString _AtlPlatformFromUtf8(std::string_view text) { return qcompat::FromUtf8(text); }

std::string _AtlPlatformToUtf8(std::basic_string_view<OLECHAR> text) { return qcompat::ToUtf8(text); }

}  // namespace ATL
