#include "qcompat/comsupport/bstr_t.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/com/bstr.h"
#include "qcompat/comsupport/issueerror.h"

// The shared content: one BSTR, its count, and the narrow form made on first request.
class _bstr_t::Data_t {
 public:
  explicit Data_t(BSTR owned) noexcept : wstr(owned) {}
  Data_t(const Data_t&) = delete;
  Data_t& operator=(const Data_t&) = delete;
  ~Data_t() {
    SysFreeString(wstr);
    DropNarrow();
  }

  void AddRef() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  // True when this was the last reference.
  bool Release() noexcept { return refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool Shared() const noexcept { return refs.load(std::memory_order_acquire) > 1; }

  char* Narrow() {
    if (char* made = narrow.load(std::memory_order_acquire)) return made;
    if (!wstr) return nullptr;
    const std::string text = qcompat::ToUtf8(std::u16string_view(wstr, SysStringLen(wstr)));
    char* fresh = new (std::nothrow) char[text.size() + 1];
    if (!fresh) _com_issue_error(E_OUTOFMEMORY);
    std::memcpy(fresh, text.c_str(), text.size() + 1);
    // Two threads may make it at once; one copy wins and the other is dropped.
    char* expected = nullptr;
    if (!narrow.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      delete[] fresh;
      return expected;
    }
    return fresh;
  }
  void DropNarrow() noexcept { delete[] narrow.exchange(nullptr); }

  BSTR wstr;

 private:
  std::atomic<unsigned long> refs{1};
  std::atomic<char*> narrow{nullptr};
};

namespace {

std::u16string_view View(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

BSTR AllocOrThrow(const WCHAR* text, std::size_t length) {
  BSTR b = SysAllocStringLen(text, static_cast<UINT>(length));
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

BSTR CopyOrThrow(BSTR b) {
  if (!b) return nullptr;
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
  if (!copy) _com_issue_error(E_OUTOFMEMORY);
  return copy;
}

BSTR FromNarrow(const char* s) {
  if (!s) return nullptr;
  const std::u16string wide = qcompat::FromUtf8(s);
  return AllocOrThrow(wide.data(), wide.size());
}

BSTR Concatenate(std::u16string_view a, std::u16string_view b) {
  std::u16string both;
  both.reserve(a.size() + b.size());
  both.append(a).append(b);
  return AllocOrThrow(both.data(), both.size());
}

}  // namespace

_bstr_t::Data_t* _bstr_t::NewData(BSTR owned) {
  Data_t* d = new (std::nothrow) Data_t(owned);
  if (!d) {
    SysFreeString(owned);
    _com_issue_error(E_OUTOFMEMORY);
  }
  return d;
}

_bstr_t::_bstr_t() noexcept : m_Data(nullptr) {}

_bstr_t::_bstr_t(const _bstr_t& s) noexcept : m_Data(s.m_Data) {
  if (m_Data) m_Data->AddRef();
}

_bstr_t::_bstr_t(_bstr_t&& s) noexcept : m_Data(std::exchange(s.m_Data, nullptr)) {}

_bstr_t::_bstr_t(const char* s) : m_Data(NewData(FromNarrow(s))) {}

_bstr_t::_bstr_t(const WCHAR* s) : m_Data(NewData(s ? AllocOrThrow(s, std::char_traits<char16_t>::length(s)) : nullptr)) {}

_bstr_t::_bstr_t(BSTR bstr, bool fCopy) : m_Data(NewData(fCopy ? CopyOrThrow(bstr) : bstr)) {}

_bstr_t::~_bstr_t() noexcept { Release(); }

void _bstr_t::Release() noexcept {
  if (m_Data && m_Data->Release()) delete m_Data;
  m_Data = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& s) noexcept {
  if (s.m_Data != m_Data) {
    if (s.m_Data) s.m_Data->AddRef();
    Release();
    m_Data = s.m_Data;
  }
  return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& s) noexcept {
  if (this != &s) {
    Release();
    m_Data = std::exchange(s.m_Data, nullptr);
  }
  return *this;
}

_bstr_t& _bstr_t::operator=(const char* s) {
  *this = _bstr_t(s);
  return *this;
}

_bstr_t& _bstr_t::operator=(const WCHAR* s) {
  *this = _bstr_t(s);
  return *this;
}

_bstr_t& _bstr_t::operator+=(const _bstr_t& s) {
  Data_t* fresh = NewData(Concatenate(View(*this), View(s)));
  Release();
  m_Data = fresh;
  return *this;
}

_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
  _bstr_t result(*this);
  result += s;
  return result;
}

_bstr_t operator+(const char* s1, const _bstr_t& s2) {
  _bstr_t result(s1);
  result += s2;
  return result;
}

_bstr_t operator+(const WCHAR* s1, const _bstr_t& s2) {
  _bstr_t result(s1);
  result += s2;
  return result;
}

_bstr_t::operator const WCHAR*() const noexcept { return m_Data ? m_Data->wstr : nullptr; }

_bstr_t::operator WCHAR*() const noexcept { return m_Data ? m_Data->wstr : nullptr; }

_bstr_t::operator const char*() const { return m_Data ? m_Data->Narrow() : nullptr; }

_bstr_t::operator char*() const { return m_Data ? m_Data->Narrow() : nullptr; }

bool _bstr_t::operator!() const noexcept { return !m_Data || !m_Data->wstr; }

int _bstr_t::Compare(const WCHAR* text, unsigned int length) const noexcept {
  return View(*this).compare(std::u16string_view(text ? text : u"", text ? length : 0));
}

bool _bstr_t::operator==(const _bstr_t& str) const noexcept {
  return m_Data == str.m_Data || Compare(str, str.length()) == 0;
}
bool _bstr_t::operator!=(const _bstr_t& str) const noexcept { return !(*this == str); }
bool _bstr_t::operator<(const _bstr_t& str) const noexcept { return Compare(str, str.length()) < 0; }
bool _bstr_t::operator>(const _bstr_t& str) const noexcept { return Compare(str, str.length()) > 0; }
bool _bstr_t::operator<=(const _bstr_t& str) const noexcept { return Compare(str, str.length()) <= 0; }
bool _bstr_t::operator>=(const _bstr_t& str) const noexcept { return Compare(str, str.length()) >= 0; }

bool _bstr_t::operator==(const WCHAR* str) const noexcept {
  return Compare(str, str ? static_cast<unsigned int>(std::char_traits<char16_t>::length(str)) : 0) == 0;
}
bool _bstr_t::operator!=(const WCHAR* str) const noexcept { return !(*this == str); }

void _bstr_t::Assign(BSTR s) {
  Data_t* fresh = NewData(CopyOrThrow(s));
  Release();
  m_Data = fresh;
}

BSTR& _bstr_t::GetBSTR() {
  if (!m_Data) m_Data = NewData(nullptr);
  // The caller may change the BSTR in place; the narrow form would then be stale.
  m_Data->DropNarrow();
  return m_Data->wstr;
}

BSTR* _bstr_t::GetAddress() {
  Attach(nullptr);
  return &m_Data->wstr;
}

void _bstr_t::Attach(BSTR s) {
  Data_t* fresh = NewData(s);
  Release();
  m_Data = fresh;
}

BSTR _bstr_t::Detach() {
  if (!m_Data) return nullptr;
  BSTR result;
  if (m_Data->Shared()) {
    result = CopyOrThrow(m_Data->wstr);
  } else {
    result = std::exchange(m_Data->wstr, nullptr);
  }
  Release();
  return result;
}

BSTR _bstr_t::copy(bool fCopy) const {
  if (!m_Data) return nullptr;
  return fCopy ? CopyOrThrow(m_Data->wstr) : m_Data->wstr;
}

unsigned int _bstr_t::length() const noexcept { return m_Data ? SysStringLen(m_Data->wstr) : 0; }
