#include "qcompat/kernel/internal/handletable.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"

namespace qcompat {
namespace {

// Handle values are multiples of 4 starting at 4, as on the platform, and are not reused soon:
// the counter runs on, so a stale handle does not alias a new object for a long time.
struct Table {
  std::mutex lock;
  std::unordered_map<UINT_PTR, std::shared_ptr<HandleObject>> objects;  // guarded by lock
  UINT_PTR next = 4;                                                    // guarded by lock
  // Written under lock as each handle goes, read without it (HandlesClosed).
  std::atomic<std::uint64_t> closed{0};
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

}  // namespace

DWORD HandleObject::Wait(DWORD) {
  SetInvalidHandleError();
  return WAIT_FAILED;
}

void SetInvalidHandleError() { SetLastError(ERROR_INVALID_HANDLE); }

HANDLE InsertHandle(std::shared_ptr<HandleObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  UINT_PTR value = t.next;
  // Skip values still in use after a wrap, and the two values with a meaning of their own.
  while (value == 0 || reinterpret_cast<HANDLE>(value) == INVALID_HANDLE_VALUE || t.objects.count(value)) {
    value += 4;
  }
  t.next = value + 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (it != t.objects.end()) return it->second;
  }
  SetInvalidHandleError();
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<HandleObject> doomed;
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (it == t.objects.end()) {
      SetInvalidHandleError();
      return false;
    }
    doomed = std::move(it->second);
    t.objects.erase(it);
    // Released after the handle is gone: a thread that still reads the old count looked its
    // handles up before this one went.
    t.closed.fetch_add(1, std::memory_order_release);
  }
  return true;  // the object's destructor runs here, outside the table lock
}

std::uint64_t HandlesClosed() { return TheTable().closed.load(std::memory_order_acquire); }

}  // namespace qcompat

QCOMPAT_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  // Closing the calling thread's pseudo handle has no effect, as the platform documents.
  if (hObject == GetCurrentThread()) return TRUE;
  return qcompat::RemoveHandle(hObject) ? TRUE : FALSE;
}
