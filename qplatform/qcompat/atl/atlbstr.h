// CComBSTR: an owned BSTR (freed on destruction, copied on copy). Allocation failures leave it
// null, as on the platform, except where an HRESULT answers them.
#pragma once

#include <memory>

#include "qcompat/atl/atldef.h"
#include "qcompat/com/com.h"

namespace ATL {

class CComBSTR {
 public:
  CComBSTR() noexcept : m_str(nullptr) {}
  explicit CComBSTR(int nSize) noexcept : m_str(nSize > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(nSize)) : nullptr) {}
  CComBSTR(int nSize, LPCOLESTR sz) noexcept : m_str(SysAllocStringLen(sz, static_cast<UINT>(nSize))) {}
  CComBSTR(LPCOLESTR pSrc) noexcept : m_str(pSrc ? SysAllocString(pSrc) : nullptr) {}
  CComBSTR(const CComBSTR& src) noexcept : m_str(src.Copy()) {}
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() noexcept { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) noexcept {
    if (m_str != src.m_str) {
      SysFreeString(m_str);
      m_str = src.Copy();
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR pSrc) noexcept {
    if (pSrc != m_str) {
      SysFreeString(m_str);
      m_str = pSrc ? SysAllocString(pSrc) : nullptr;
    }
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }
  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }

  BSTR Copy() const noexcept { return m_str ? SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    return (!*pbstr && m_str) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (!lpsz || nLen <= 0) return S_OK;
    const UINT old = Length();
    BSTR joined = SysAllocStringLen(nullptr, old + static_cast<UINT>(nLen));
    if (!joined) return E_OUTOFMEMORY;
    for (UINT i = 0; i < old; ++i) joined[i] = m_str[i];
    for (int i = 0; i < nLen; ++i) joined[old + static_cast<UINT>(i)] = lpsz[i];
    SysFreeString(m_str);
    m_str = joined;
    return S_OK;
  }
  HRESULT Append(LPCOLESTR lpsz) noexcept {
    if (!lpsz) return S_OK;
    int n = 0;
    while (lpsz[n]) ++n;
    return Append(lpsz, n);
  }
  HRESULT Append(const CComBSTR& s) noexcept { return Append(s.m_str, static_cast<int>(s.Length())); }
  CComBSTR& operator+=(LPCOLESTR s) noexcept {
    Append(s);
    return *this;
  }
  bool operator==(LPCOLESTR s) const noexcept {
    const UINT n = Length();
    UINT m = 0;
    if (s) while (s[m]) ++m;
    if (n != m) return false;
    for (UINT i = 0; i < n; ++i) {
      if (m_str[i] != s[i]) return false;
    }
    return true;
  }
  bool operator!=(LPCOLESTR s) const noexcept { return !(*this == s); }

  BSTR m_str;
};

}  // namespace ATL
