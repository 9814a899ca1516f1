// The class-object table behind CoGetClassObject and CoCreateInstance.
#include "qcompat/com/internal/classcache.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "qcompat/base/wcs.h"
#include "qcompat/com/internal/classregistration.h"
#include "qcompat/com/internal/threadclasses.h"
#include "qcompat/kernel/internal/library.h"
#include "qcompat/kernel/waits.h"

namespace qcompat::com {

// Bumped whenever an entry of the table is replaced or dropped: the threads' caches compare it.
std::atomic<std::uint64_t> g_tableGeneration{1};
__thread ThreadClasses t_classes __attribute__((tls_model("initial-exec")));

namespace {

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFn)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowFn)();

constexpr std::int64_t kRecheckNanoseconds = 100'000'000;  // how stale a registration may be
constexpr std::int64_t kDefaultUnloadDelayNanoseconds = 600'000'000'000;  // the platform's ten minutes

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return static_cast<size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

struct Server {
  HMODULE module = nullptr;  // holds one reference of the loader
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;  // none: the server is never unloaded
  // Set once a class of a free-threaded model came from it: its objects may be released on any
  // thread, and such a release may still run the server's code after DllCanUnloadNow has said
  // S_OK, so its unload waits out the delay.
  bool freeThreaded = false;
  // Whether DllCanUnloadNow answered S_OK at the last look, and from when it may be unloaded.
  bool candidate = false;
  std::int64_t unloadAt = 0;
};

// The models whose objects are not tied to one thread; Apartment and none are.
bool IsFreeThreadedModel(const std::u16string& model) {
  return _wcsicmp(model.c_str(), u"Free") == 0 || _wcsicmp(model.c_str(), u"Both") == 0 ||
         _wcsicmp(model.c_str(), u"Neutral") == 0;
}

// The platform's rule: a server whose DllCanUnloadNow answers S_OK becomes a candidate, stamped
// with the delay, and a later call unloads it once the stamp has passed; a delay of 0, or a server
// of apartment-threaded classes only, unloads at once. A candidate is asked again each time, and
// one that is busy again (or was used through COM meanwhile) starts over.
bool DueForUnload(Server& server, std::int64_t now, std::int64_t delay) {
  if (!server.canUnloadNow || server.canUnloadNow() != S_OK) {
    server.candidate = false;
    return false;
  }
  const std::int64_t at = now + (server.freeThreaded ? delay : 0);
  if (!server.candidate || at < server.unloadAt) server.unloadAt = at;
  server.candidate = true;
  return now >= server.unloadAt;
}

// One cached class. Only `checkAfter` changes after the entry is made, so readers share it.
struct ClassEntry {
  InprocRegistration registration;
  IUnknown* classObject = nullptr;  // one reference
  IClassFactory* factory = nullptr;  // one reference, or null when the object has no IClassFactory
  std::atomic<std::int64_t> checkAfter{0};

  ClassEntry() = default;
  ClassEntry(const ClassEntry&) = delete;
  ClassEntry& operator=(const ClassEntry&) = delete;
  ~ClassEntry() {
    if (factory) factory->Release();
    if (classObject) classObject->Release();
  }
};

enum class Want { ClassObject, Factory };

// Hands out the reference the caller asked for; the entry is kept alive by the lock the caller holds.
HRESULT HandOut(const ClassEntry& entry, Want want, void** out) {
  if (want == Want::Factory) {
    if (!entry.factory) return E_NOINTERFACE;
    entry.factory->AddRef();
    *out = entry.factory;
  } else {
    entry.classObject->AddRef();
    *out = entry.classObject;
  }
  return S_OK;
}

HRESULT LoadFailure(DWORD error) {
  switch (error) {
    case ERROR_MOD_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return CO_E_DLLNOTFOUND;
    case ERROR_DLL_INIT_FAILED:
      return HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);
    default:
      return CO_E_ERRORINDLL;
  }
}

class ClassCache {
 public:
  // `checkAfter`: until when the entry handed out needs no new look at the registry.
  HRESULT Acquire(REFCLSID clsid, Want want, void** out, std::int64_t* checkAfter = nullptr);
  void FreeUnused(std::int64_t unloadDelay);

 private:
  HRESULT Load(REFCLSID clsid, Want want, void** out, std::int64_t* checkAfter);
  // The loaded server of the registration, loaded now when it is not; a use that takes it off
  // the candidates for unloading.
  HRESULT ServerFor(const InprocRegistration& registration, DllGetClassObjectFn& getClassObject);
  // Swaps in the new entry (null: removes the class); the old one goes to `old`, released by the
  // caller outside the table lock.
  void Replace(REFCLSID clsid, std::unique_ptr<ClassEntry> entry, std::unique_ptr<ClassEntry>& old);

  std::shared_mutex tableLock_;
  std::unordered_map<GUID, std::unique_ptr<ClassEntry>, GuidHash> classes_;  // guarded by tableLock_

  // Entries are added and removed only while this is held as well.
  std::recursive_mutex loadLock_;
  std::vector<Server> servers_;  // guarded by loadLock_
};

HRESULT ClassCache::Acquire(REFCLSID clsid, Want want, void** out, std::int64_t* checkAfter) {
  std::optional<InprocRegistration> cached;
  {
    std::shared_lock<std::shared_mutex> hold(tableLock_);
    auto it = classes_.find(clsid);
    if (it != classes_.end()) {
      const ClassEntry& entry = *it->second;
      const std::int64_t until = entry.checkAfter.load(std::memory_order_relaxed);
      if (CoarseNow() < until) {
        if (checkAfter) *checkAfter = until;
        return HandOut(entry, want, out);
      }
      cached = entry.registration;
    }
  }
  if (cached) {
    InprocRegistration current;
    if (SUCCEEDED(ReadInprocRegistration(clsid, current)) && current == *cached) {
      std::shared_lock<std::shared_mutex> hold(tableLock_);
      auto it = classes_.find(clsid);
      if (it != classes_.end() && it->second->registration == current) {
        const std::int64_t until = CoarseNow() + kRecheckNanoseconds;
        it->second->checkAfter.store(until, std::memory_order_relaxed);
        if (checkAfter) *checkAfter = until;
        return HandOut(*it->second, want, out);
      }
    }
  }
  return Load(clsid, want, out, checkAfter);
}

HRESULT ClassCache::Load(REFCLSID clsid, Want want, void** out, std::int64_t* checkAfter) {
  std::lock_guard<std::recursive_mutex> loading(loadLock_);
  std::unique_ptr<ClassEntry> old;
  InprocRegistration registration;
  if (const HRESULT hr = ReadInprocRegistration(clsid, registration); FAILED(hr)) {
    Replace(clsid, nullptr, old);
    return hr;
  }
  {
    // Another thread may have loaded it while this one waited.
    std::shared_lock<std::shared_mutex> hold(tableLock_);
    auto it = classes_.find(clsid);
    if (it != classes_.end() && it->second->registration == registration) {
      const std::int64_t until = CoarseNow() + kRecheckNanoseconds;
      it->second->checkAfter.store(until, std::memory_order_relaxed);
      if (checkAfter) *checkAfter = until;
      return HandOut(*it->second, want, out);
    }
  }
  DllGetClassObjectFn getClassObject = nullptr;
  if (const HRESULT hr = ServerFor(registration, getClassObject); FAILED(hr)) return hr;
  IUnknown* classObject = nullptr;
  const HRESULT hr = getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&classObject));
  if (FAILED(hr) || !classObject) return FAILED(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
  auto entry = std::make_unique<ClassEntry>();
  entry->registration = std::move(registration);
  entry->classObject = classObject;
  if (FAILED(classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&entry->factory)))) {
    entry->factory = nullptr;
  }
  const std::int64_t until = CoarseNow() + kRecheckNanoseconds;
  entry->checkAfter.store(until, std::memory_order_relaxed);
  if (checkAfter) *checkAfter = until;
  // Entries leave only under loadLock_, which this thread holds: the entry outlives the hand-out.
  const HRESULT handed = HandOut(*entry, want, out);
  Replace(clsid, std::move(entry), old);
  return handed;
}

HRESULT ClassCache::ServerFor(const InprocRegistration& registration, DllGetClassObjectFn& getClassObject) {
  HMODULE loaded;
  if (const DWORD error = LoadModule(registration.module.c_str(), 0, loaded)) return LoadFailure(error);
  const bool freeThreaded = IsFreeThreadedModel(registration.threadingModel);
  for (Server& server : servers_) {
    if (server.module == loaded) {
      FreeModule(loaded);  // the server keeps the reference it took when first loaded
      server.candidate = false;
      server.freeThreaded = server.freeThreaded || freeThreaded;
      getClassObject = server.getClassObject;
      return S_OK;
    }
  }
  Server server;
  server.module = loaded;
  server.getClassObject = reinterpret_cast<DllGetClassObjectFn>(ModuleSymbol(loaded, "DllGetClassObject"));
  server.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(ModuleSymbol(loaded, "DllCanUnloadNow"));
  if (!server.getClassObject) {
    FreeModule(loaded);
    return CO_E_ERRORINDLL;
  }
  server.freeThreaded = freeThreaded;
  servers_.push_back(server);
  getClassObject = server.getClassObject;
  return S_OK;
}

void ClassCache::Replace(REFCLSID clsid, std::unique_ptr<ClassEntry> entry, std::unique_ptr<ClassEntry>& old) {
  std::unique_lock<std::shared_mutex> hold(tableLock_);
  g_tableGeneration.fetch_add(1, std::memory_order_acq_rel);
  auto it = classes_.find(clsid);
  if (it != classes_.end()) {
    old = std::move(it->second);
    if (entry) {
      it->second = std::move(entry);
    } else {
      classes_.erase(it);
    }
  } else if (entry) {
    classes_.emplace(clsid, std::move(entry));
  }
}

void ClassCache::FreeUnused(std::int64_t unloadDelay) {
  std::lock_guard<std::recursive_mutex> loading(loadLock_);
  std::unordered_map<GUID, std::unique_ptr<ClassEntry>, GuidHash> dropped;
  {
    std::unique_lock<std::shared_mutex> hold(tableLock_);
    g_tableGeneration.fetch_add(1, std::memory_order_acq_rel);
    dropped.swap(classes_);
  }
  dropped.clear();  // the class objects' references go before their servers are asked
  const std::int64_t now = CoarseNow();
  for (auto it = servers_.begin(); it != servers_.end();) {
    if (DueForUnload(*it, now, unloadDelay)) {
      FreeModule(it->module);
      it = servers_.erase(it);
    } else {
      ++it;
    }
  }
}

ClassCache& TheCache() {
  static ClassCache* cache = new ClassCache;
  return *cache;
}

void ReleaseThreadClasses() {
  for (FactorySlot& slot : t_classes.slots) {
    if (IClassFactory* factory = slot.factory) {
      slot.factory = nullptr;
      factory->Release();
    }
  }
}

// Made on a thread's first cached factory; gives the references back when the thread ends.
struct ThreadClassesCleanup {
  bool armed = false;
  ~ThreadClassesCleanup() {
    if (armed) ReleaseThreadClasses();
  }
};
thread_local ThreadClassesCleanup t_cleanup;

}  // namespace

HRESULT CreateFromClass(REFCLSID clsid, IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  ThreadClasses& mine = t_classes;
  // Read before the table is consulted, so that a change made after that leaves the slot stale.
  const std::uint64_t generation = g_tableGeneration.load(std::memory_order_acquire);
  FactorySlot* reuse = nullptr;
  for (FactorySlot& slot : mine.slots) {
    if (slot.factory && slot.clsid == clsid) {
      if (slot.generation == generation && CoarseNow() < slot.checkAfter) {
        return CallFactory(slot.factory, pUnkOuter, riid, ppvObject);
      }
      reuse = &slot;
      break;
    }
  }
  IClassFactory* factory = nullptr;
  std::int64_t checkAfter = 0;
  // A factory's own creations leave the slots alone, an outer call may be using one; so do the
  // creations that the server's code makes while it is being loaded here.
  const bool nested = mine.depth > 0;
  ++mine.depth;
  const HRESULT acquired =
      TheCache().Acquire(clsid, Want::Factory, reinterpret_cast<void**>(&factory), &checkAfter);
  --mine.depth;
  if (FAILED(acquired)) {
    if (reuse && !nested) {  // the class is gone or broken: its old factory goes too
      IClassFactory* stale = reuse->factory;
      reuse->factory = nullptr;
      stale->Release();
    }
    return acquired;
  }
  if (nested) {
    const HRESULT hr = CallFactory(factory, pUnkOuter, riid, ppvObject);
    factory->Release();
    return hr;
  }
  // Slots of an older table go now, so that an idle class does not keep its server loaded.
  for (FactorySlot& slot : mine.slots) {
    if (&slot != reuse && slot.factory && slot.generation != generation) {
      IClassFactory* stale = slot.factory;
      slot.factory = nullptr;
      stale->Release();
    }
  }
  if (!reuse) {
    for (FactorySlot& slot : mine.slots) {
      if (!slot.factory) {
        reuse = &slot;
        break;
      }
    }
  }
  if (!reuse) reuse = &mine.slots[mine.next++ % kThreadSlots];
  IClassFactory* previous = reuse->factory;
  *reuse = FactorySlot{clsid, factory, generation, checkAfter};
  t_cleanup.armed = true;
  if (previous) previous->Release();
  return CallFactory(factory, pUnkOuter, riid, ppvObject);
}

HRESULT AcquireClassObject(REFCLSID clsid, IUnknown** classObject) {
  return TheCache().Acquire(clsid, Want::ClassObject, reinterpret_cast<void**>(classObject));
}

void ReleaseThreadFactories() {
  if (t_classes.depth == 0) ReleaseThreadClasses();
}

void FreeUnusedServers(DWORD dwUnloadDelay) {
  ReleaseThreadFactories();
  TheCache().FreeUnused(dwUnloadDelay == INFINITE ? kDefaultUnloadDelayNanoseconds
                                                  : static_cast<std::int64_t>(dwUnloadDelay) * 1'000'000);
}

}  // namespace qcompat::com
