// RegisterEventSourceW, ReportEventW and DeregisterEventSource over the log database.
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "qcompat/base/internal/processid.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/logdatabase.h"
#include "qcompat/eventlog/internal/sourceregistration.h"
#include "qcompat/kernel/internal/handletable.h"

namespace qcompat::eventlog {
namespace {

constexpr std::size_t kMaxStringLength = 31839;  // characters per insertion string
constexpr DWORD kMaxDataSize = 261991;           // bytes of raw data

// A registered event source: the handle behind RegisterEventSourceW. Its database connection is
// opened on the first report and shared by every thread reporting on the handle, one at a time.
class EventSource final : public HandleObject {
 public:
  EventSource(const std::u16string& source, const std::u16string& log, std::string path)
      : source_(ToUtf8(source)), log_(ToUtf8(log)), path_(std::move(path)) {}
  HandleKind Kind() const override { return HandleKind::Other; }

  DWORD Report(EventRecord& record) {
    std::lock_guard<std::mutex> hold(lock_);
    if (db_ && owner_ != CurrentProcessId()) {
      // A connection must not be used, or closed, in a child made by fork(); keep it reachable
      // and untouched, and open the child's own.
      static std::vector<std::unique_ptr<LogDatabase>>* inherited = new std::vector<std::unique_ptr<LogDatabase>>;
      inherited->push_back(std::move(db_));
    }
    if (!db_) {
      auto db = std::make_unique<LogDatabase>();
      if (DWORD err = db->Open(path_, /*create=*/true); err != ERROR_SUCCESS) return err;
      db_ = std::move(db);
      owner_ = CurrentProcessId();
    }
    return db_->Insert(log_, source_, record);
  }

 private:
  // Constant after construction. The names as the database holds them, converted once.
  const std::string source_;
  const std::string log_;
  const std::string path_;  // the state root's database when the source was registered

  std::mutex lock_;
  std::unique_ptr<LogDatabase> db_;  // guarded by lock_
  pid_t owner_ = 0;                  // guarded by lock_: the process that opened db_
};

std::shared_ptr<EventSource> LookupEventSource(HANDLE handle) {
  // HandleKind::Other is shared with other areas, so the kind alone does not prove the type.
  auto source = std::dynamic_pointer_cast<EventSource>(LookupHandle(handle));
  if (!source) SetInvalidHandleError();
  return source;
}

bool IsKnownType(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS:
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE:
      return true;
    default:
      return false;
  }
}

// Whether a server name names this machine ("\\host", "host", case ignored).
bool IsLocalServer(LPCWSTR server) {
  std::u16string name(server);
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  if (name.empty()) return true;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  const std::u16string local = FromUtf8(host);
  if (name.size() != local.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (fold(name[i]) != fold(local[i])) return false;
  }
  return true;
}

}  // namespace
}  // namespace qcompat::eventlog

using qcompat::eventlog::EventRecord;

QCOMPAT_API HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  if (lpUNCServerName && !qcompat::eventlog::IsLocalServer(lpUNCServerName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (!lpSourceName || !*lpSourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path;
  if (const DWORD error = qcompat::eventlog::LogDatabasePath(path); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  const std::u16string source(lpSourceName);
  const std::u16string log = qcompat::eventlog::FindLogOfSource(source);
  auto object = std::make_shared<qcompat::eventlog::EventSource>(source, log, std::move(path));
  return qcompat::InsertHandle(std::move(object));
}

QCOMPAT_API BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) {
  if (!qcompat::eventlog::LookupEventSource(hEventLog)) return FALSE;
  return qcompat::RemoveHandle(hEventLog) ? TRUE : FALSE;
}

QCOMPAT_API BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                                     WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData) {
  (void)lpUserSid;
  auto source = qcompat::eventlog::LookupEventSource(hEventLog);
  if (!source) return FALSE;
  if (!qcompat::eventlog::IsKnownType(wType) || (wNumStrings > 0 && !lpStrings) || (dwDataSize > 0 && !lpRawData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwDataSize > qcompat::eventlog::kMaxDataSize) {
    SetLastError(RPC_S_INVALID_BOUND);
    return FALSE;
  }
  EventRecord record;
  record.EventType = wType;
  record.EventCategory = wCategory;
  record.EventID = dwEventID;
  record.Strings.reserve(wNumStrings);
  for (WORD i = 0; i < wNumStrings; ++i) {
    const LPCWSTR s = lpStrings[i];
    const std::size_t length = s ? wcsnlen(s, qcompat::eventlog::kMaxStringLength + 1) : 0;
    if (!s || length > qcompat::eventlog::kMaxStringLength) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    record.Strings.emplace_back(s, length);
  }
  if (dwDataSize > 0) {
    const auto* data = static_cast<const BYTE*>(lpRawData);
    record.Data.assign(data, data + dwDataSize);
  }
  if (const DWORD err = source->Report(record); err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}
