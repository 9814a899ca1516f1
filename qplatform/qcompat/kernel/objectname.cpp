#include "qcompat/kernel/internal/objectname.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/kernel/synch.h"

namespace qcompat {
namespace {

constexpr std::string_view kGlobalPrefix = "/qcompat.k.";

bool IsPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// FNV-1a: stable across builds and processes, which the storage name must be.
std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

DWORD MapKernelObjectName(LPCWSTR lpName, KernelObjectName& out) {
  std::u16string_view name(lpName);
  constexpr std::u16string_view kGlobal = u"Global\\", kLocal = u"Local\\";
  const bool global = name.substr(0, kGlobal.size()) == kGlobal;
  if (global) {
    name.remove_prefix(kGlobal.size());
  } else if (name.substr(0, kLocal.size()) == kLocal) {
    name.remove_prefix(kLocal.size());
  }
  if (name.empty()) return ERROR_INVALID_NAME;
  if (name.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  out.name.assign(name);

  // Ill-formed UTF-16 becomes U+FFFD here, so two such names may share a storage name; the full
  // name kept in the object tells them apart.
  const std::string utf8 = ToUtf8(name);
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(utf8.size() * 3);
  for (unsigned char c : utf8) {
    if (IsPlain(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  const std::string prefix =
      global ? std::string(kGlobalPrefix) : "/qcompat.u" + std::to_string(::geteuid()) + ".";
  // The name after the leading '/' is a file name of the shared-memory file system.
  constexpr size_t kMaxFileName = NAME_MAX;
  constexpr size_t kHashPart = 1 + 16;  // '~' and 16 hex digits
  const size_t room = kMaxFileName - (prefix.size() - 1);
  if (escaped.size() > room) {
    size_t keep = room - kHashPart;
    // Never cut an escape in two.
    if (keep >= 1 && escaped[keep - 1] == '%') keep -= 1;
    else if (keep >= 2 && escaped[keep - 2] == '%') keep -= 2;
    escaped.resize(keep);
    const std::uint64_t h = Fnv1a64(utf8);
    escaped += '~';
    for (int shift = 60; shift >= 0; shift -= 4) escaped += kHex[(h >> shift) & 0xF];
  }
  out.storage = prefix + escaped;
  out.local = !global;
  return ERROR_SUCCESS;
}

}  // namespace qcompat

QCOMPAT_API DWORD WINAPI QCompatGetKernelObjectStorageName(LPCWSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  qcompat::KernelObjectName mapped;
  if (DWORD error = qcompat::MapKernelObjectName(lpName, mapped); error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(mapped.storage.size());
  if (!lpBuffer || nSize <= length) return length + 1;
  std::memcpy(lpBuffer, mapped.storage.c_str(), length + 1);
  return length;
}
