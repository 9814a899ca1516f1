// The class framework's platform seam: module lookup by address and code-page conversions, through
// the platform's calls, which qcompat exports too, so one implementation serves both builds.
#include "qcompat/atl/atlplatform.h"

#include <climits>
#include <new>

#include "qcompat/kernel/kernel.h"

namespace ATL {

HINSTANCE _AtlPlatformModuleOf(const void* address) noexcept {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

_AtlString _AtlPlatformFromUtf8(std::string_view text) {
  if (text.empty()) return _AtlString();
  if (text.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const int cb = static_cast<int>(text.size());
  const int cch = MultiByteToWideChar(CP_UTF8, 0, text.data(), cb, nullptr, 0);
  if (cch <= 0) return _AtlString();
  _AtlString wide(static_cast<size_t>(cch), OLECHAR());
  MultiByteToWideChar(CP_UTF8, 0, text.data(), cb, wide.data(), cch);
  return wide;
}

std::string _AtlPlatformToUtf8(std::basic_string_view<OLECHAR> text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const int cch = static_cast<int>(text.size());
  const int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), cch, nullptr, 0, nullptr, nullptr);
  if (cb <= 0) return std::string();
  std::string narrow(static_cast<size_t>(cb), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), cch, narrow.data(), cb, nullptr, nullptr);
  return narrow;
}

}  // namespace ATL
