// BSTR storage: one malloc block holding the 32-bit byte length, the data, and at least one zero
// WCHAR after it (two zero bytes plus one for odd byte lengths, so the text stays terminated).
#include "qcompat/com/bstr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qcompat/base/wcs.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr std::size_t kTerminator = 3;
// The length prefix is 32-bit; keep the whole block within it.
constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFull - kPrefix - kTerminator - 16;

std::uint32_t* PrefixOf(BSTR bstr) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefix); }

// A BSTR of `bytes` bytes copied from `data` (zero-filled when data is null).
BSTR Allocate(const void* data, std::uint64_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + kTerminator));
  if (!block) return nullptr;
  const std::uint32_t length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, sizeof length);
  char* text = block + kPrefix;
  if (data)
    std::memcpy(text, data, bytes);
  else
    std::memset(text, 0, bytes);
  std::memset(text + bytes, 0, kTerminator);
  return reinterpret_cast<BSTR>(text);
}

INT Replace(BSTR* pbstr, const OLECHAR* psz, std::uint64_t chars) {
  if (!pbstr) return FALSE;
  BSTR old = *pbstr;
  BSTR fresh = Allocate(psz, chars * sizeof(OLECHAR));
  if (!fresh) return FALSE;
  // psz may point into the old string, so it is freed only after the copy.
  if (!psz && old) std::memcpy(fresh, old, std::min<std::uint64_t>(SysStringByteLen(old), chars * sizeof(OLECHAR)));
  SysFreeString(old);
  *pbstr = fresh;
  return TRUE;
}

}  // namespace

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return Allocate(psz, static_cast<std::uint64_t>(wcslen(psz)) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return Allocate(strIn, static_cast<std::uint64_t>(ui) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) { return Allocate(psz, len); }

STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!psz) {
    if (!pbstr) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return Replace(pbstr, psz, wcslen(psz));
}

STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len) {
  return Replace(pbstr, psz, len);
}

STDAPI_(void) SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(PrefixOf(bstrString));
}

STDAPI_(UINT) SysStringLen(BSTR pbstr) { return pbstr ? *PrefixOf(pbstr) / sizeof(OLECHAR) : 0; }

STDAPI_(UINT) SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }
