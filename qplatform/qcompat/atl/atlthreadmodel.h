// Critical sections and the threading models objects are built for.
//
// CComMultiThreadModel counts references with atomic operations and protects objects with real
// critical sections; CComSingleThreadModel is for objects used by one thread only (plain counts,
// critical sections that do nothing). Increment and Decrement answer the new count.
//
// Memory ordering of the counts: an increment needs no ordering (whoever increments already holds a
// reference, so the object cannot go away meanwhile); a decrement is a release, so every write made
// through a reference happens before the count drops; whoever takes the count to zero then does an
// acquire load (AtlAcquireBeforeDestruction) before destroying, so the destructor sees all of those
// writes. The acquire is a load rather than a fence because ThreadSanitizer does not model fences.
#pragma once

#include <atomic>

#include "qcompat/atl/atldef.h"
#include "qcompat/atl/atlexcept.h"
#include "qcompat/kernel/kernel.h"

namespace ATL {

// A recursive critical section that Init and Term explicitly; Init failing answers the system
// error's HRESULT.
class CComCriticalSection {
 public:
  CComCriticalSection() noexcept { __builtin_memset(&m_sec, 0, sizeof m_sec); }
  ~CComCriticalSection() noexcept {}
  CComCriticalSection(const CComCriticalSection&) = delete;
  CComCriticalSection& operator=(const CComCriticalSection&) = delete;
  HRESULT Lock() noexcept {
    EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() noexcept {
    LeaveCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Init() noexcept {
    if (!InitializeCriticalSectionAndSpinCount(&m_sec, 0)) return AtlHresultFromLastError();
    return S_OK;
  }
  HRESULT Term() noexcept {
    DeleteCriticalSection(&m_sec);
    return S_OK;
  }

  CRITICAL_SECTION m_sec;
};

// Initialised by its constructor and deleted by its destructor (construction failing throws
// CAtlException).
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() {
    const HRESULT hr = CComCriticalSection::Init();
    if (FAILED(hr)) AtlThrow(hr);
  }
  ~CComAutoCriticalSection() noexcept { CComCriticalSection::Term(); }

 private:
  HRESULT Init();  // not for this class: the constructor initialises
  HRESULT Term();
};

// Initialised explicitly (Init), deleted by its destructor when Init succeeded.
class CComSafeDeleteCriticalSection : public CComCriticalSection {
 public:
  CComSafeDeleteCriticalSection() noexcept : m_bInitialized(false) {}
  ~CComSafeDeleteCriticalSection() noexcept {
    if (m_bInitialized) CComCriticalSection::Term();
  }
  HRESULT Init() noexcept {
    const HRESULT hr = CComCriticalSection::Init();
    if (SUCCEEDED(hr)) m_bInitialized = true;
    return hr;
  }
  HRESULT Term() noexcept {
    if (!m_bInitialized) return S_OK;
    m_bInitialized = false;
    return CComCriticalSection::Term();
  }
  HRESULT Lock() noexcept { return m_bInitialized ? CComCriticalSection::Lock() : E_UNEXPECTED; }

 private:
  bool m_bInitialized;
};

class CComAutoDeleteCriticalSection : public CComSafeDeleteCriticalSection {
 private:
  HRESULT Term();  // the destructor deletes it
};

class CComFakeCriticalSection {
 public:
  HRESULT Lock() noexcept { return S_OK; }
  HRESULT Unlock() noexcept { return S_OK; }
  HRESULT Init() noexcept { return S_OK; }
  HRESULT Term() noexcept { return S_OK; }
};

// Holds a lock for its scope; Lock may be deferred (bInitialLock false) and is undone once.
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false) {
    if (bInitialLock) {
      const HRESULT hr = Lock();
      if (FAILED(hr)) AtlThrow(hr);
    }
  }
  ~CComCritSecLock() noexcept {
    if (m_bLocked) Unlock();
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  HRESULT Lock() noexcept {
    const HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_bLocked = true;
    return hr;
  }
  void Unlock() noexcept {
    m_cs.Unlock();
    m_bLocked = false;
  }

 private:
  TLock& m_cs;
  bool m_bLocked;
};

// The acquire half of the destruction protocol described above.
inline void AtlAcquireBeforeDestruction(LONG* p) noexcept {
  (void)std::atomic_ref<LONG>(*p).load(std::memory_order_acquire);
}

class CComMultiThreadModelNoCS {
 public:
  static ULONG WINAPI Increment(LONG* p) noexcept {
    return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_add(1, std::memory_order_relaxed) + 1);
  }
  static ULONG WINAPI Decrement(LONG* p) noexcept {
    return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_sub(1, std::memory_order_release) - 1);
  }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection AutoDeleteCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComMultiThreadModel {
 public:
  static ULONG WINAPI Increment(LONG* p) noexcept { return CComMultiThreadModelNoCS::Increment(p); }
  static ULONG WINAPI Decrement(LONG* p) noexcept { return CComMultiThreadModelNoCS::Decrement(p); }
  typedef CComAutoCriticalSection AutoCriticalSection;
  typedef CComAutoDeleteCriticalSection AutoDeleteCriticalSection;
  typedef CComCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComSingleThreadModel {
 public:
  static ULONG WINAPI Increment(LONG* p) noexcept { return static_cast<ULONG>(++(*p)); }
  static ULONG WINAPI Decrement(LONG* p) noexcept { return static_cast<ULONG>(--(*p)); }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection AutoDeleteCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComSingleThreadModel ThreadModelNoCS;
};

// Every call here is direct, whatever the caller's apartment: objects and the framework's own
// objects are built for several threads by default.
typedef CComMultiThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

}  // namespace ATL
