// The class framework's seam to the platform it runs on: the few services whose calls differ
// between qcompat on Linux and the platform itself. One implementation per platform:
// atlplatform_posix.cpp (qcompat's own functions) and atlplatform_win32.cpp (the platform's calls).
// Beside them, the calls the platform declares with const arguments that mingw-w64's headers
// declare without (the calls never write them, so the cast is sound on both).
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
