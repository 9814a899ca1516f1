#include "qcompat/kernel/internal/sharedobject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/trustedfolder.h"

namespace qcompat {
namespace {

// How long an opener waits for a creator in another process to finish building the object.
constexpr auto kBuildWait = std::chrono::seconds(1);
constexpr auto kPoll = std::chrono::milliseconds(1);

// The process's mappings, by file identity; never unmapped (see the header).
struct MappingCache {
  std::mutex lock;
  std::map<std::pair<dev_t, ino_t>, SharedObject*> mappings;  // guarded by lock
};

MappingCache& Cache() {
  static MappingCache* cache = new MappingCache;  // never destroyed: mappings outlive static teardown
  return *cache;
}

SharedObject* MapObject(int fd) {
  void* p = ::mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedObject*>(p);
}

// The cached mapping of the file, or `fresh` entered as its mapping. `fresh` is unmapped when
// another thread entered one first.
SharedObject* RememberMapping(const struct stat& st, SharedObject* fresh) {
  MappingCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto [it, inserted] = cache.mappings.emplace(std::make_pair(st.st_dev, st.st_ino), fresh);
  if (!inserted && fresh) ::munmap(fresh, sizeof(SharedObject));
  return it->second;
}

SharedObject* CachedMapping(const struct stat& st) {
  MappingCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto it = cache.mappings.find(std::make_pair(st.st_dev, st.st_ino));
  return it == cache.mappings.end() ? nullptr : it->second;
}

DWORD AllowedAccess(const SharedObject& object, const GENERIC_MAPPING& mapping) {
  const uid_t uid = ::geteuid();
  const bool owner = uid == object.creator_uid;
  switch (static_cast<DaclState>(object.dacl_state)) {
    case DaclState::Null: return mapping.GenericAll;
    // An object's owner may always read and change its security, whatever the DACL says.
    case DaclState::Explicit: return object.world_access | (owner ? READ_CONTROL | WRITE_DAC : 0);
    case DaclState::Default: break;
  }
  return owner ? mapping.GenericAll : 0;
}

// Refuses what this account must not use: see the header.
DWORD CheckOwnership(const KernelObjectName& name, const struct stat& st) {
  if (name.local && !IsTrustedOwner(st.st_uid)) return ERROR_ACCESS_DENIED;
  if (!IsOpenToOthers(st.st_mode) && st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

void SetFile(UniqueFd fd, const struct stat& st, SharedOpen& out) {
  out.file = std::move(fd);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.open_to_others = IsOpenToOthers(st.st_mode);
}

DWORD CheckObject(const SharedObject& object, const KernelObjectName& name, SharedKind kind) {
  if (object.kind != static_cast<std::uint32_t>(kind)) return ERROR_INVALID_HANDLE;
  if (object.name_length != name.name.size() ||
      std::u16string_view(object.name, object.name_length) != name.name) {
    return ERROR_INVALID_HANDLE;  // another name that shares this storage name
  }
  return ERROR_SUCCESS;
}

DWORD OpenExisting(const KernelObjectName& name, SharedKind kind, DWORD desired_access,
                   const GENERIC_MAPPING& mapping, SharedOpen& out) {
  UniqueFd fd(::shm_open(name.storage.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (!fd) return Win32ErrorFromErrno(errno);
  const auto deadline = std::chrono::steady_clock::now() + kBuildWait;

  // A creator sets the size right after creating the file; until then it is empty.
  struct stat st;
  for (;;) {
    if (::fstat(fd.get(), &st) != 0) return Win32ErrorFromErrno(errno);
    if (st.st_size == static_cast<off_t>(sizeof(SharedObject))) break;
    if (st.st_size != 0 || std::chrono::steady_clock::now() >= deadline) return ERROR_INVALID_HANDLE;
    std::this_thread::sleep_for(kPoll);
  }
  if (const DWORD error = CheckOwnership(name, st); error != ERROR_SUCCESS) return error;

  SharedObject* object = CachedMapping(st);
  if (!object) {
    SharedObject* fresh = MapObject(fd.get());
    if (!fresh) return Win32ErrorFromErrno(errno);
    // Acquire pairs with the creator's release: everything it built is visible after this.
    std::uint32_t stamp;
    while ((stamp = fresh->ready.load(std::memory_order_acquire)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
    }
    if (stamp != kSharedReadyStamp) {
      ::munmap(fresh, sizeof(SharedObject));
      return ERROR_INVALID_HANDLE;  // not one of ours, or its creator died building it
    }
    object = RememberMapping(st, fresh);
  }
  if (DWORD error = CheckObject(*object, name, kind); error != ERROR_SUCCESS) return error;

  const DWORD allowed = AllowedAccess(*object, mapping);
  const DWORD granted = ResolveDesiredAccess(desired_access, mapping, allowed);
  if (granted & ~allowed) return ERROR_ACCESS_DENIED;
  out.object = object;
  out.granted_access = granted;
  out.existed = true;
  SetFile(std::move(fd), st, out);
  return ERROR_SUCCESS;
}

DWORD CreateNew(UniqueFd fd, const KernelObjectName& name, SharedKind kind, const ObjectSecurity& security,
                const std::function<DWORD(SharedObject&, const SharedOpen&)>& initialise, DWORD desired_access,
                const GENERIC_MAPPING& mapping, SharedOpen& out) {
  SharedObject* object = nullptr;
  struct stat st;
  // The umask may have narrowed the mode shm_open was given.
  DWORD error = ERROR_SUCCESS;
  if (::fchmod(fd.get(), security.mode) != 0 || ::ftruncate(fd.get(), sizeof(SharedObject)) != 0 ||
      ::fstat(fd.get(), &st) != 0 || !(object = MapObject(fd.get()))) {
    error = Win32ErrorFromErrno(errno);
  }
  if (error == ERROR_SUCCESS) {
    new (object) SharedObject();
    object->kind = static_cast<std::uint32_t>(kind);
    object->creator_uid = static_cast<std::uint32_t>(::geteuid());
    object->dacl_state = static_cast<std::uint32_t>(security.dacl);
    object->world_access = security.world_access;
    object->name_length = static_cast<std::uint32_t>(name.name.size());
    name.name.copy(object->name, name.name.size());
    SetFile(std::move(fd), st, out);
    error = initialise(*object, out);
  }
  if (error != ERROR_SUCCESS) {
    // Nobody can have used an object that was never published.
    if (object) ::munmap(object, sizeof(SharedObject));
    ::shm_unlink(name.storage.c_str());
    out.file.reset();
    return error;
  }
  object->ready.store(kSharedReadyStamp, std::memory_order_release);
  RememberMapping(st, object);
  out.object = object;
  out.granted_access = ResolveDesiredAccess(desired_access, mapping, mapping.GenericAll);
  out.existed = false;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD OpenSharedObject(const KernelObjectName& name, SharedKind kind, bool create, const ObjectSecurity& security,
                       const std::function<DWORD(SharedObject&, const SharedOpen&)>& initialise,
                       DWORD desired_access, const GENERIC_MAPPING& mapping, SharedOpen& out) {
  if (!create) return OpenExisting(name, kind, desired_access, mapping, out);
  // A name removed between our failed exclusive creation and our opening is created again.
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < 4 && error == ERROR_FILE_NOT_FOUND; ++attempt) {
    UniqueFd fd(::shm_open(name.storage.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, security.mode));
    if (fd) return CreateNew(std::move(fd), name, kind, security, initialise, desired_access, mapping, out);
    if (errno != EEXIST) return Win32ErrorFromErrno(errno);
    error = OpenExisting(name, kind, desired_access, mapping, out);
  }
  return error;
}

}  // namespace qcompat
