// CAtlException, the class framework's exception: an HRESULT, thrown by value by AtlThrow.
#pragma once

#include "qcompat/atl/atldef.h"

namespace ATL {

class QCOMPAT_ATL_API CAtlException {
 public:
  CAtlException() noexcept : m_hr(E_FAIL) {}
  CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
  operator HRESULT() const noexcept { return m_hr; }

  HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

// The thread's last Win32 error as an HRESULT.
inline HRESULT AtlHresultFromLastError() noexcept { return HRESULT_FROM_WIN32(::GetLastError()); }

[[noreturn]] inline void AtlThrowLastWin32() { AtlThrow(AtlHresultFromLastError()); }

}  // namespace ATL
