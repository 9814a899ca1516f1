// GUID text in the registry form and random GUIDs.
#include "qcompat/com/guidstring.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/com/cocreate.h"
#include "qcompat/com/taskmem.h"

namespace {

constexpr int kChars = 38;  // {8-4-4-4-12}

void PutHex(WCHAR*& p, unsigned long long value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) *p++ = static_cast<WCHAR>(kHex[(value >> (4 * i)) & 0xF]);
}

void Format(REFGUID g, WCHAR* out) {
  WCHAR* p = out;
  *p++ = u'{';
  PutHex(p, g.Data1, 8);
  *p++ = u'-';
  PutHex(p, g.Data2, 4);
  *p++ = u'-';
  PutHex(p, g.Data3, 4);
  *p++ = u'-';
  PutHex(p, g.Data4[0], 2);
  PutHex(p, g.Data4[1], 2);
  *p++ = u'-';
  for (int i = 2; i < 8; ++i) PutHex(p, g.Data4[i], 2);
  *p++ = u'}';
  *p = 0;
}

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool ReadHex(const WCHAR*& p, int digits, unsigned long long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(*p);
    if (v < 0) return false;
    *value = *value * 16 + static_cast<unsigned>(v);
    ++p;
  }
  return true;
}

bool Expect(const WCHAR*& p, WCHAR c) {
  if (*p != c) return false;
  ++p;
  return true;
}

bool Parse(LPCOLESTR text, GUID* g) {
  const WCHAR* p = text;
  unsigned long long v;
  if (!Expect(p, u'{') || !ReadHex(p, 8, &v)) return false;
  g->Data1 = static_cast<ULONG>(v);
  if (!Expect(p, u'-') || !ReadHex(p, 4, &v)) return false;
  g->Data2 = static_cast<USHORT>(v);
  if (!Expect(p, u'-') || !ReadHex(p, 4, &v)) return false;
  g->Data3 = static_cast<USHORT>(v);
  if (!Expect(p, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(p, u'-')) return false;
    if (!ReadHex(p, 2, &v)) return false;
    g->Data4[i] = static_cast<BYTE>(v);
  }
  return Expect(p, u'}') && *p == 0;
}

HRESULT ToTaskMemString(REFGUID g, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kChars + 1) * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  Format(g, *lplpsz);
  return S_OK;
}

HRESULT FromString(LPCOLESTR lpsz, GUID* out, HRESULT malformed) {
  if (!out) return E_INVALIDARG;
  // A null text is the null GUID, as on the platform.
  if (!lpsz) {
    *out = GUID_NULL;
    return S_OK;
  }
  GUID g;
  if (!Parse(lpsz, &g)) return malformed;
  *out = g;
  return S_OK;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < kChars + 1) return 0;
  Format(rguid, lpsz);
  return kChars + 1;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return ToTaskMemString(rclsid, lplpsz); }

STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return ToTaskMemString(rclsid, lplpsz); }

STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  // Text that is not a braced GUID is taken for a ProgID, as the platform does.
  if (lpsz && *lpsz && *lpsz != u'{') return pclsid ? CLSIDFromProgID(lpsz, pclsid) : E_INVALIDARG;
  return FromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) { return FromString(lpsz, lpiid, E_INVALIDARG); }

STDAPI CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  BYTE bytes[sizeof(GUID)];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(qcompat::Win32ErrorFromErrno(errno));
    }
    have += static_cast<std::size_t>(got);
  }
  std::memcpy(pguid, bytes, sizeof bytes);
  pguid->Data3 = static_cast<USHORT>((pguid->Data3 & 0x0FFF) | 0x4000);  // version 4
  pguid->Data4[0] = static_cast<BYTE>((pguid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}
