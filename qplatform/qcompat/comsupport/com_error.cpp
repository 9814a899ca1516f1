#include "qcompat/comsupport/com_error.h"

#include <cstdio>
#include <utility>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/text.h"

namespace {

// An ASCII text in a LocalAlloc'd wide buffer, the way FormatMessageW hands out its texts.
WCHAR* LocalWide(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  WCHAR* out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) out[i] = static_cast<WCHAR>(text[i]);
  return out;
}

}  // namespace

_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo), m_pszMsg(nullptr) {
  if (m_perrinfo && fAddRef) m_perrinfo->AddRef();
}

_com_error::_com_error(const _com_error& that) noexcept
    : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo), m_pszMsg(nullptr) {
  if (m_perrinfo) m_perrinfo->AddRef();
}

_com_error::~_com_error() noexcept {
  if (m_perrinfo) m_perrinfo->Release();
  if (m_pszMsg) LocalFree(m_pszMsg);
}

_com_error& _com_error::operator=(const _com_error& that) noexcept {
  if (this != &that) {
    _com_error copy(that);
    std::swap(m_hresult, copy.m_hresult);
    std::swap(m_perrinfo, copy.m_perrinfo);
    std::swap(m_pszMsg, copy.m_pszMsg);
  }
  return *this;
}

HRESULT _com_error::Error() const noexcept { return m_hresult; }

WORD _com_error::WCode() const noexcept { return HRESULTToWCode(m_hresult); }

IErrorInfo* _com_error::ErrorInfo() const noexcept {
  if (m_perrinfo) m_perrinfo->AddRef();
  return m_perrinfo;
}

_bstr_t _com_error::Description() const {
  _bstr_t text;
  if (m_perrinfo) m_perrinfo->GetDescription(text.GetAddress());
  return text;
}

DWORD _com_error::HelpContext() const noexcept {
  DWORD context = 0;
  if (m_perrinfo) m_perrinfo->GetHelpContext(&context);
  return context;
}

_bstr_t _com_error::HelpFile() const {
  _bstr_t text;
  if (m_perrinfo) m_perrinfo->GetHelpFile(text.GetAddress());
  return text;
}

_bstr_t _com_error::Source() const {
  _bstr_t text;
  if (m_perrinfo) m_perrinfo->GetSource(text.GetAddress());
  return text;
}

::GUID _com_error::GUID() const noexcept {
  ::GUID guid = GUID_NULL;
  if (m_perrinfo) m_perrinfo->GetGUID(&guid);
  return guid;
}

const WCHAR* _com_error::ErrorMessage() const noexcept {
  if (!m_pszMsg) {
    WCHAR* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(m_hresult), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length && text) {
      DWORD end = length;
      if (end > 1 && text[end - 1] == u'\n') {
        text[--end] = 0;
        if (text[end - 1] == u'\r') text[--end] = 0;
      }
      m_pszMsg = text;
    } else {
      if (text) LocalFree(text);
      char fallback[48];
      if (const WORD code = WCode())
        std::snprintf(fallback, sizeof fallback, "IDispatch error #%d", static_cast<int>(code));
      else
        std::snprintf(fallback, sizeof fallback, "Unknown error 0x%0X", static_cast<unsigned>(m_hresult));
      m_pszMsg = LocalWide(fallback);
    }
  }
  return m_pszMsg ? m_pszMsg : u"";
}

HRESULT _com_error::WCodeToHRESULT(WORD wCode) noexcept {
  return wCode >= 0xFE00 ? WCODE_HRESULT_LAST : WCODE_HRESULT_FIRST + wCode;
}

WORD _com_error::HRESULTToWCode(HRESULT hr) noexcept {
  return hr >= WCODE_HRESULT_FIRST && hr <= WCODE_HRESULT_LAST ? static_cast<WORD>(hr - WCODE_HRESULT_FIRST) : 0;
}
