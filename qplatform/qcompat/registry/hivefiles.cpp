#include "qcompat/registry/internal/hivefiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <string>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/stateroot.h"

namespace qcompat::registry {
namespace {

// Enough for the hives one program uses; tests that switch roots often let old ones go.
constexpr size_t kCachedHives = 8;

struct CachedHive {
  std::string path;
  dev_t device;
  ino_t inode;
  std::shared_ptr<Hive> hive;
};

struct Cache {
  std::mutex lock;
  std::list<CachedHive> hives;  // guarded by lock; most recently used first
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: keys may be used during exit
  return *cache;
}

std::string FileName(HiveName name) {
  switch (name) {
    case HiveName::Machine: return "machine.db";
    case HiveName::CurrentUser: return "user-" + std::to_string(::getuid()) + ".db";
    case HiveName::Users: return "users.db";
    case HiveName::CurrentConfig: return "config.db";
  }
  return "machine.db";
}

// The user's hive is private to its account; the others may be read by everyone.
mode_t FileMode(HiveName name) { return name == HiveName::CurrentUser ? 0600 : 0644; }

std::shared_ptr<Hive> Lookup(const std::string& path, const struct stat& st) {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  for (auto it = cache.hives.begin(); it != cache.hives.end(); ++it) {
    if (it->path != path) continue;
    if (it->device != st.st_dev || it->inode != st.st_ino) {
      cache.hives.erase(it);  // the file was replaced: its old connection is stale
      return nullptr;
    }
    cache.hives.splice(cache.hives.begin(), cache.hives, it);
    return it->hive;
  }
  return nullptr;
}

void Remember(const std::string& path, const struct stat& st, const std::shared_ptr<Hive>& hive) {
  Cache& cache = TheCache();
  std::shared_ptr<Hive> evicted;  // destroyed outside the lock
  std::lock_guard<std::mutex> hold(cache.lock);
  for (auto it = cache.hives.begin(); it != cache.hives.end(); ++it) {
    if (it->path == path) {
      evicted = std::move(it->hive);
      cache.hives.erase(it);
      break;
    }
  }
  cache.hives.push_front(CachedHive{path, st.st_dev, st.st_ino, hive});
  if (cache.hives.size() > kCachedHives) {
    evicted = std::move(cache.hives.back().hive);
    cache.hives.pop_back();
  }
}

}  // namespace

LONG OpenHive(HiveName name, std::shared_ptr<Hive>& out) {
  out.reset();
  std::string root;
  if (const DWORD error = StateRoot(root); error != ERROR_SUCCESS) return static_cast<LONG>(error);
  std::string path = root + "/registry/" + FileName(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    out = Lookup(path, st);
    if (out) return ERROR_SUCCESS;
  } else {
    if (const DWORD error = EnsureStateFolder(root); error != ERROR_SUCCESS) return static_cast<LONG>(error);
    if (::mkdir((root + "/registry").c_str(), 0755) != 0 && errno != EEXIST) {
      return static_cast<LONG>(Win32ErrorFromErrno(errno));
    }
  }
  std::shared_ptr<Hive> hive;
  const Hive::Kind kind = name == HiveName::Machine       ? Hive::Kind::Machine
                          : name == HiveName::CurrentUser ? Hive::Kind::User
                                                          : Hive::Kind::Other;
  if (const LONG error = Hive::Open(path, FileMode(name), kind, hive)) {
    return error;
  }
  if (::stat(path.c_str(), &st) == 0) Remember(path, st, hive);
  out = std::move(hive);
  return ERROR_SUCCESS;
}

}  // namespace qcompat::registry
