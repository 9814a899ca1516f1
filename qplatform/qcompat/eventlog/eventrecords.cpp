#include "qcompat/eventlog/internal/eventrecords.h"

#include "qcompat/base/errorcodes.h"
#include "qcompat/eventlog/internal/logdatabase.h"

namespace qcompat::eventlog {

DWORD ReadEventRecords(const RecordQuery& query, std::vector<EventRecord>& records) {
  std::string path;
  if (const DWORD err = LogDatabasePath(path); err != ERROR_SUCCESS) return err;
  LogDatabase db;
  const DWORD err = db.OpenForReading(path);
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing has been reported yet
  if (err != ERROR_SUCCESS) return err;
  return db.Query(query, records);
}

}  // namespace qcompat::eventlog
