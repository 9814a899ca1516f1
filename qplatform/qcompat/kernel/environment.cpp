// Environment variables and their expansion.
#include "qcompat/kernel/environment.h"
#include "qcompat/kernel/internal/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/tempfolder.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/kernel/kernel.h"

extern char** environ;

namespace qcompat {
namespace {

// Serialises qcompat's own reads and writes of the environment; the C library's setenv may move
// the table that a concurrent reader walks.
std::mutex& EnvironmentLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Under EnvironmentLock: the name as the environment spells it, and its value.
bool FindLocked(std::string_view name, std::string* spelled, std::string* value) {
  const char* found = nullptr;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (!eq) continue;
    const std::string_view key(*entry, static_cast<size_t>(eq - *entry));
    if (key == name) {
      found = *entry;
      break;
    }
    if (!found && EqualsIgnoringAsciiCase(key, name)) found = *entry;
  }
  if (!found) return false;
  const char* eq = std::strchr(found, '=');
  if (spelled) spelled->assign(found, eq);
  if (value) value->assign(eq + 1);
  return true;
}

DWORD TemporaryDirectoryLocked(std::string& directory) {
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    if (FindLocked(name, nullptr, &directory) && !directory.empty()) {
      while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
      return ERROR_SUCCESS;
    }
  }
  return UserTemporaryFolder(directory);
}

bool IsValidName(std::u16string_view name) { return !name.empty() && name.find(u'=') == std::u16string_view::npos; }

}  // namespace

std::optional<std::string> LookupEnvironment(std::string_view name) {
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  std::string value;
  if (FindLocked(name, nullptr, &value)) return value;
  if ((EqualsIgnoringAsciiCase(name, "TEMP") || EqualsIgnoringAsciiCase(name, "TMP")) &&
      TemporaryDirectoryLocked(value) == ERROR_SUCCESS) {
    return value;
  }
  return std::nullopt;
}

DWORD TemporaryDirectory(std::string& directory) {
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  return TemporaryDirectoryLocked(directory);
}

}  // namespace qcompat

QCOMPAT_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName || !qcompat::IsValidName(lpName)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const auto value = qcompat::LookupEnvironment(qcompat::ToUtf8(lpName));
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string wide = qcompat::FromUtf8(*value);
  const DWORD length = static_cast<DWORD>(wide.size());
  if (!lpBuffer || nSize <= length) return length + 1;
  wide.copy(lpBuffer, length);
  lpBuffer[length] = u'\0';
  if (length == 0) SetLastError(ERROR_SUCCESS);  // tells an empty value from a failure
  return length;
}

QCOMPAT_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  using namespace qcompat;
  if (!lpName || !IsValidName(lpName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = ToUtf8(lpName);
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  // An existing variable keeps its spelling, so that names differing in case stay one variable.
  std::string spelled;
  if (FindLocked(name, &spelled, nullptr)) name = spelled;
  const int rc = lpValue ? ::setenv(name.c_str(), ToUtf8(lpValue).c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

QCOMPAT_API DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  using namespace qcompat;
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view source(lpSrc);
  std::u16string result;
  for (size_t i = 0; i < source.size();) {
    if (source[i] == u'%') {
      const size_t close = source.find(u'%', i + 1);
      if (close != std::u16string_view::npos && close > i + 1) {
        if (auto value = LookupEnvironment(ToUtf8(source.substr(i + 1, close - i - 1)))) {
          result += FromUtf8(*value);
          i = close + 1;
          continue;
        }
      }
      // Not a reference to a known variable: the '%' stays, and the scan goes on after it, so
      // that its closing '%' may open the next reference.
    }
    result += source[i++];
  }
  const DWORD needed = static_cast<DWORD>(result.size() + 1);
  if (lpDst && nSize >= needed) {
    result.copy(lpDst, result.size());
    lpDst[result.size()] = u'\0';
  } else if (lpDst && nSize > 0) {
    lpDst[0] = u'\0';  // never a truncated expansion, which could name something else
  }
  return needed;
}
