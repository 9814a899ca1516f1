#include "qcompat/eventlog/internal/sourceregistration.h"

#include <vector>

#include "qcompat/registry/internal/keyholder.h"
#include "qcompat/registry/registry.h"

namespace qcompat::eventlog {
namespace {

// The logs examined when looking for a source; a machine has a handful.
constexpr DWORD kMaxLogs = 1024;
// The longest EventMessageFile value read: a list of a few paths.
constexpr DWORD kMaxValueBytes = 64 * 1024;

// A log or source name is one key name: a backslash would reach another key.
bool IsKeyName(std::u16string_view name) { return !name.empty() && name.find(u'\\') == std::u16string_view::npos; }

std::u16string SourceKeyPath(std::u16string_view log, std::u16string_view source) {
  std::u16string path(kEventLogKey);
  path += u'\\';
  path += log;
  path += u'\\';
  path += source;
  return path;
}

}  // namespace

bool IsSourceRegistered(std::u16string_view log, std::u16string_view source) {
  if (!IsKeyName(log) || !IsKeyName(source)) return false;
  registry::KeyHolder key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SourceKeyPath(log, source).c_str(), 0, KEY_QUERY_VALUE, key.out()) ==
         ERROR_SUCCESS;
}

std::u16string FindLogOfSource(std::u16string_view source) {
  if (!IsKeyName(source)) return kApplicationLog;
  if (IsSourceRegistered(kApplicationLog, source)) return kApplicationLog;
  registry::KeyHolder logs;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventLogKey, 0, KEY_ENUMERATE_SUB_KEYS, logs.out()) != ERROR_SUCCESS) {
    return kApplicationLog;
  }
  for (DWORD index = 0; index < kMaxLogs; ++index) {
    WCHAR name[256];
    DWORD length = sizeof name / sizeof name[0];
    const LONG rc = RegEnumKeyExW(logs.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // longer than any key name can be; not a log
    if (rc != ERROR_SUCCESS) break;
    const std::u16string_view log(name, length);
    if (IsSourceRegistered(log, source)) return std::u16string(log);
  }
  return kApplicationLog;
}

LONG ReadEventMessageFile(std::u16string_view log, std::u16string_view source, DWORD& type, std::u16string& value) {
  value.clear();
  type = REG_NONE;
  if (!IsKeyName(log) || !IsKeyName(source)) return ERROR_INVALID_NAME;
  registry::KeyHolder key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SourceKeyPath(log, source).c_str(), 0, KEY_QUERY_VALUE, key.out());
  if (rc != ERROR_SUCCESS) return rc;
  DWORD size = 0;
  rc = RegQueryValueExW(key.get(), u"EventMessageFile", nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (size > kMaxValueBytes) return ERROR_MORE_DATA;
  std::vector<BYTE> bytes(size + sizeof(WCHAR));
  rc = RegQueryValueExW(key.get(), u"EventMessageFile", nullptr, &type, bytes.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  for (DWORD i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    value.push_back(c);
  }
  return ERROR_SUCCESS;
}

}  // namespace qcompat::eventlog
