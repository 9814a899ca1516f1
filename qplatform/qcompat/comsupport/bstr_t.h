// _bstr_t: the compiler's counted BSTR wrapper. Copies share one reference-counted BSTR (the count
// is atomic, so copies may live on different threads); changing operations (assignment, +=,
// Attach) give the changed object a new BSTR of its own. Allocation failures throw _com_error
// with E_OUTOFMEMORY. A null _bstr_t and an empty one compare equal and have length 0.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

class _variant_t;

class QCOMPAT_CXX_API _bstr_t {
 public:
  _bstr_t() noexcept;
  _bstr_t(const _bstr_t& s) noexcept;
  _bstr_t(_bstr_t&& s) noexcept;
  // Narrow text is in the ANSI code page (UTF-8 here).
  _bstr_t(const char* s);
  _bstr_t(const WCHAR* s);
  // fCopy false takes over bstr; true copies it.
  _bstr_t(BSTR bstr, bool fCopy);
  // The value as text (VariantChangeType to VT_BSTR); conversion failures throw _com_error.
  _bstr_t(const _variant_t& var);
  ~_bstr_t() noexcept;

  _bstr_t& operator=(const _bstr_t& s) noexcept;
  _bstr_t& operator=(_bstr_t&& s) noexcept;
  _bstr_t& operator=(const char* s);
  _bstr_t& operator=(const WCHAR* s);

  _bstr_t& operator+=(const _bstr_t& s);
  _bstr_t operator+(const _bstr_t& s) const;
  friend QCOMPAT_CXX_API _bstr_t operator+(const char* s1, const _bstr_t& s2);
  friend QCOMPAT_CXX_API _bstr_t operator+(const WCHAR* s1, const _bstr_t& s2);

  operator const WCHAR*() const noexcept;
  operator WCHAR*() const noexcept;
  // The text in the ANSI code page, kept with the shared BSTR until it changes.
  operator const char*() const;
  operator char*() const;

  bool operator!() const noexcept;
  // Ordinal comparison of the UTF-16 code units.
  bool operator==(const _bstr_t& str) const noexcept;
  bool operator!=(const _bstr_t& str) const noexcept;
  bool operator<(const _bstr_t& str) const noexcept;
  bool operator>(const _bstr_t& str) const noexcept;
  bool operator<=(const _bstr_t& str) const noexcept;
  bool operator>=(const _bstr_t& str) const noexcept;
  // Content comparison with a wide string (otherwise `b == TEXT("x")` would be ambiguous).
  bool operator==(const WCHAR* str) const noexcept;
  bool operator!=(const WCHAR* str) const noexcept;

  // Replaces the content by a copy of s.
  void Assign(BSTR s);
  // The wrapped BSTR itself, for functions that read or replace it in place.
  BSTR& GetBSTR();
  // Frees the content and gives the address of the (now null) BSTR, for an output parameter.
  BSTR* GetAddress();
  // Takes over s without copying it.
  void Attach(BSTR s);
  // Hands the BSTR to the caller, who frees it; shared content is handed over as a copy.
  BSTR Detach();
  // A new BSTR the caller frees (fCopy), or the wrapped one itself.
  BSTR copy(bool fCopy = true) const;
  unsigned int length() const noexcept;

 private:
  // The shared content, private to libqcompat.so: hidden, so that no standard-library
  // instantiation over it (clang gives those the visibility of their arguments) is exported.
  class __attribute__((visibility("hidden"))) Data_t;
  // Wraps an owned BSTR in fresh content; the BSTR is freed when that fails.
  static Data_t* NewData(BSTR owned);
  int Compare(const WCHAR* text, unsigned int length) const noexcept;
  void Release() noexcept;
  Data_t* m_Data;
};
