// The class framework's seam to the platform: module lookup by address and UTF-8 conversions,
// written once in atlplatform.cpp over the platform's calls (which qcompat exports too), and the
// calls that the platform declares with const arguments where mingw-w64's headers declare them
// without (the calls never write them, so the cast is sound on both).
#pragma once

#include <string>
#include <string_view>

#include "qcompat/atl/atldef.h"

namespace ATL {

// The module (its HMODULE) that holds the code or data at `address`; null when no module does.
// No reference is taken: the caller's module holds the address itself.
HINSTANCE _AtlPlatformModuleOf(const void* address) noexcept;

// UTF-8 and the framework's wide text; ill-formed input becomes U+FFFD, as the platform's
// conversion does without its error flag. Throws std::bad_alloc.
_AtlString _AtlPlatformFromUtf8(std::string_view text);
std::string _AtlPlatformToUtf8(std::basic_string_view<OLECHAR> text);

inline HRESULT _AtlVariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) noexcept {
  return ::VariantCopy(pvargDest, const_cast<VARIANTARG*>(pvargSrc));
}
inline HRESULT _AtlVariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                     VARTYPE vt) noexcept {
  return ::VariantChangeType(pvargDest, const_cast<VARIANTARG*>(pvarSrc), wFlags, vt);
}
inline HRESULT _AtlRegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) noexcept {
  return ::RegisterTypeLib(ptlib, const_cast<LPOLESTR>(szFullPath), const_cast<LPOLESTR>(szHelpDir));
}

}  // namespace ATL
