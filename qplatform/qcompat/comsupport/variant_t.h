// _variant_t: the compiler's VARIANT wrapper. It is a VARIANT (same layout) that owns its value:
// copies copy the value (VariantCopy: a new BSTR, an AddRef'd interface), destruction clears it.
// Construction from a value gives the matching VARTYPE; the extraction operators answer the value,
// converting a copy with VariantChangeType when the type differs. Every failure (allocation,
// conversion, a wrong VARTYPE for a constructor) throws _com_error. One object serves one thread at
// a time.
//
// On this platform LONG is int and ULONG is unsigned int, so the platform's separate int and long
// constructors are one here: an int gives VT_I4 (the platform's int constructor gives VT_INT).
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/com/dispatch.h"
#include "qcompat/com/variant.h"
#include "qcompat/comsupport/bstr_t.h"

class QCOMPAT_CXX_API _variant_t : public ::tagVARIANT {
 public:
  _variant_t() noexcept;
  _variant_t(const VARIANT& varSrc);
  _variant_t(const VARIANT* pSrc);
  _variant_t(const _variant_t& varSrc);
  _variant_t(_variant_t&& varSrc) noexcept;
  // fCopy false takes over varSrc's value and leaves varSrc VT_EMPTY.
  _variant_t(VARIANT& varSrc, bool fCopy);
  _variant_t(short sSrc, VARTYPE vtSrc = VT_I2);       // VT_I2 or VT_BOOL
  _variant_t(LONG lSrc, VARTYPE vtSrc = VT_I4);        // VT_I4, VT_ERROR or VT_BOOL
  _variant_t(float fltSrc) noexcept;
  _variant_t(double dblSrc, VARTYPE vtSrc = VT_R8);    // VT_R8 or VT_DATE
  _variant_t(const CY& cySrc) noexcept;
  _variant_t(const _bstr_t& bstrSrc);
  _variant_t(const WCHAR* pSrc);
  _variant_t(const char* pSrc);
  _variant_t(IDispatch* pSrc, bool fAddRef = true) noexcept;
  _variant_t(bool boolSrc) noexcept;
  _variant_t(IUnknown* pSrc, bool fAddRef = true) noexcept;
  _variant_t(const DECIMAL& decSrc) noexcept;
  _variant_t(BYTE bSrc) noexcept;
  _variant_t(char cSrc) noexcept;
  _variant_t(unsigned short usSrc) noexcept;
  _variant_t(ULONG ulSrc) noexcept;
  _variant_t(LONGLONG i8Src) noexcept;
  _variant_t(ULONGLONG ui8Src) noexcept;
  ~_variant_t() noexcept;

  operator short() const;
  operator LONG() const;
  operator float() const;
  operator double() const;
  operator CY() const;
  operator _bstr_t() const;
  // A new reference the caller releases.
  operator IDispatch*() const;
  operator bool() const;
  operator IUnknown*() const;
  operator DECIMAL() const;
  operator BYTE() const;
  operator char() const;
  operator unsigned short() const;
  operator ULONG() const;
  operator LONGLONG() const;
  operator ULONGLONG() const;

  _variant_t& operator=(const VARIANT& varSrc);
  _variant_t& operator=(const VARIANT* pSrc);
  _variant_t& operator=(const _variant_t& varSrc);
  _variant_t& operator=(_variant_t&& varSrc) noexcept;
  _variant_t& operator=(short sSrc);
  _variant_t& operator=(LONG lSrc);
  _variant_t& operator=(float fltSrc);
  _variant_t& operator=(double dblSrc);
  _variant_t& operator=(const CY& cySrc);
  _variant_t& operator=(const _bstr_t& bstrSrc);
  _variant_t& operator=(const WCHAR* pSrc);
  _variant_t& operator=(const char* pSrc);
  _variant_t& operator=(IDispatch* pSrc);
  _variant_t& operator=(bool boolSrc);
  _variant_t& operator=(IUnknown* pSrc);
  _variant_t& operator=(const DECIMAL& decSrc);
  _variant_t& operator=(BYTE bSrc);
  _variant_t& operator=(char cSrc);
  _variant_t& operator=(unsigned short usSrc);
  _variant_t& operator=(ULONG ulSrc);
  _variant_t& operator=(LONGLONG i8Src);
  _variant_t& operator=(ULONGLONG ui8Src);

  // Same VARTYPE and same value (strings by content, interfaces by pointer, VT_EMPTY and VT_NULL
  // equal to their own kind).
  bool operator==(const VARIANT& varSrc) const noexcept;
  bool operator==(const VARIANT* pSrc) const noexcept;
  bool operator!=(const VARIANT& varSrc) const noexcept;
  bool operator!=(const VARIANT* pSrc) const noexcept;
  // Two _variant_t: C++20 also tries each VARIANT form with the operands reversed, which matches as
  // well, so the pair gets forms of its own.
  bool operator==(const _variant_t& varSrc) const noexcept { return *this == static_cast<const VARIANT&>(varSrc); }
  bool operator!=(const _variant_t& varSrc) const noexcept { return !(*this == varSrc); }

  void Clear();
  // Takes over varSrc's value; varSrc is left VT_EMPTY.
  void Attach(VARIANT& varSrc);
  // Hands the value to the caller, who clears it; this is left VT_EMPTY.
  VARIANT Detach() noexcept;
  VARIANT& GetVARIANT() noexcept;
  // Clears the value and gives its address, for an output parameter.
  VARIANT* GetAddress();
  // Converts in place (or converts *pSrc into this) to vartype.
  void ChangeType(VARTYPE vartype, const _variant_t* pSrc = nullptr);
  void SetString(const char* pSrc);
};
