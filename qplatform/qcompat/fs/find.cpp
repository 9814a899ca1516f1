// Directory searches. A search reads the matching entries of its directory when it starts and
// hands them out one by one; entries made later are not seen, as a snapshot search would not.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/base/wcs.h"
#include "qcompat/fs/internal/fileinfo.h"
#include "qcompat/fs/fs.h"
#include "qcompat/fs/internal/pathmap.h"
#include "qcompat/fs/internal/wildcard.h"
#include "qcompat/kernel/internal/handletable.h"

namespace qcompat {
namespace {

constexpr DWORD kReparseTagSymlink = 0xA000000C;

class FindObject final : public HandleObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}
  HandleKind Kind() const override { return HandleKind::Other; }

  // Hands out the next entry; false at the end.
  bool Next(WIN32_FIND_DATAW& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (next_ >= entries_.size()) return false;
    out = entries_[next_++];
    return true;
  }

 private:
  const std::vector<WIN32_FIND_DATAW> entries_;  // constant after construction

  std::mutex lock_;
  std::size_t next_ = 0;  // guarded by lock_
};

struct Found {
  std::u16string name;
  FileInfo info;
};

WIN32_FIND_DATAW ToFindData(const Found& f) {
  WIN32_FIND_DATAW d;
  std::memset(&d, 0, sizeof d);
  d.dwFileAttributes = f.info.attributes;
  d.ftCreationTime = f.info.creation;
  d.ftLastAccessTime = f.info.lastAccess;
  d.ftLastWriteTime = f.info.lastWrite;
  d.nFileSizeHigh = static_cast<DWORD>(f.info.size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(f.info.size & 0xFFFFFFFFu);
  if (f.info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) d.dwReserved0 = kReparseTagSymlink;
  f.name.copy(d.cFileName, MAX_PATH - 1);
  return d;
}

// The platform's order: "." and ".." first, then by upper-cased name.
bool EntryOrder(const Found& a, const Found& b) {
  auto rank = [](const std::u16string& n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  const int folded = _wcsicmp(a.name.c_str(), b.name.c_str());
  return folded != 0 ? folded < 0 : a.name < b.name;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

DWORD Search(const MappedPath& mapped, std::vector<Found>& found) {
  const std::string& path = mapped.path;
  if (path.back() == '/') return ERROR_FILE_NOT_FOUND;  // no name to look for: a directory or a root
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::u16string pattern = FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));

  if (!HasWildcards(pattern)) {
    Found f{pattern, {}};
    const DWORD error = QueryFileInfo(path, f.info);
    if (error != ERROR_SUCCESS) return error;
    found.push_back(std::move(f));
    return ERROR_SUCCESS;
  }

  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
  // A root has no "." and ".." entries on the platform.
  const bool atRoot = mapped.rootEnd != 0 && dir.size() <= mapped.rootEnd;
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  while (const dirent* entry = ::readdir(d.get())) {
    const std::string_view raw(entry->d_name);
    if (atRoot && (raw == "." || raw == "..")) continue;
    // A name that is not UTF-8 would not map back to the same file.
    if (!IsValidUtf8(raw)) continue;
    std::u16string name = FromUtf8(raw);
    if (name.size() >= MAX_PATH || !MatchesPattern(pattern, name)) continue;
    Found f{std::move(name), {}};
    if (QueryFileInfo(prefix + std::string(raw), f.info) != ERROR_SUCCESS) continue;  // gone meanwhile
    found.push_back(std::move(f));
  }
  if (found.empty()) return ERROR_FILE_NOT_FOUND;
  std::sort(found.begin(), found.end(), EntryOrder);
  return ERROR_SUCCESS;
}

std::shared_ptr<FindObject> LookupFind(HANDLE hFindFile) {
  auto find = std::dynamic_pointer_cast<FindObject>(LookupHandle(hFindFile));
  if (!find) SetInvalidHandleError();
  return find;
}

}  // namespace
}  // namespace qcompat

QCOMPAT_API HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  qcompat::MappedPath mapped;
  std::vector<qcompat::Found> found;
  DWORD error = qcompat::MapPath(lpFileName, mapped, qcompat::Wildcards::AllowInLastName);
  if (error == ERROR_SUCCESS) error = qcompat::Search(mapped, found);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<WIN32_FIND_DATAW> entries;
  entries.reserve(found.size());
  for (const auto& f : found) entries.push_back(qcompat::ToFindData(f));
  auto find = std::make_shared<qcompat::FindObject>(std::move(entries));
  find->Next(*lpFindFileData);
  HANDLE handle = qcompat::InsertHandle(std::move(find));
  return handle ? handle : INVALID_HANDLE_VALUE;
}

QCOMPAT_API BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = qcompat::LookupFind(hFindFile);
  if (!find) return FALSE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!find->Next(*lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

QCOMPAT_API BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!qcompat::LookupFind(hFindFile)) return FALSE;
  return qcompat::RemoveHandle(hFindFile) ? TRUE : FALSE;
}
