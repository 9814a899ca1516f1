#include "qcompat/eventlog/eventrecords.h"

#include "qcompat/base/errorcodes.h"
#include "qcompat/eventlog/logdatabase.h"

namespace qcompat::eventlog {

QCOMPAT_CXX_API DWORD ReadEventRecords(const RecordQuery& query, std::vector<EventRecord>& records) {
  std::string path;
  if (const DWORD err = LogDatabasePath(path); err != ERROR_SUCCESS) return err;
  LogDatabase db;
  const DWORD err = db.Open(path, /*create=*/false);
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing has been reported yet
  if (err != ERROR_SUCCESS) return err;
  return db.Query(query, records);
}

}  // namespace qcompat::eventlog
