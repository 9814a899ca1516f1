// _com_error: the compiler's COM error exception, an HRESULT with optional error information.
// Copyable; copies share the error information by reference count. Thrown by value.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/com/errorinfo.h"
#include "qcompat/comsupport/bstr_t.h"

class QCOMPAT_CXX_API _com_error {
 public:
  // With fAddRef false the exception takes over the caller's reference to perrinfo.
  _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
  _com_error(const _com_error& that) noexcept;
  virtual ~_com_error() noexcept;
  _com_error& operator=(const _com_error& that) noexcept;

  HRESULT Error() const noexcept;
  // The 16-bit code of an IDispatch-range HRESULT (0x80040200 + code), else 0.
  WORD WCode() const noexcept;
  // A new reference the caller releases, or null.
  IErrorInfo* ErrorInfo() const noexcept;
  // From the error information; null/0/GUID_NULL without it.
  _bstr_t Description() const;
  DWORD HelpContext() const noexcept;
  _bstr_t HelpFile() const;
  _bstr_t Source() const;
  ::GUID GUID() const noexcept;
  // The standard message text of the HRESULT: the system's message without its trailing CR LF;
  // else "IDispatch error #n" for the IDispatch range, else "Unknown error 0x...". Kept in the
  // object once made.
  const WCHAR* ErrorMessage() const noexcept;

  static HRESULT WCodeToHRESULT(WORD wCode) noexcept;
  static WORD HRESULTToWCode(HRESULT hr) noexcept;

 private:
  HRESULT m_hresult;
  IErrorInfo* m_perrinfo;
  mutable WCHAR* m_pszMsg;
};

// The IDispatch range of HRESULTs that WCode covers.
#define WCODE_HRESULT_FIRST MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200)
#define WCODE_HRESULT_LAST (MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF + 1, 0) - 1)
