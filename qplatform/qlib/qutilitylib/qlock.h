// The lock interface and its implementations:
//
//   CQLock         the interface: Lock (true when the lock is held) and Unlock
//   CQCOMLock      a critical section: recursive, one process, cheap
//   CQMutexLock    a kernel mutex: unnamed, private to the process; named, shared by every process
//                  of the machine that uses the name
//   CQLockHolder   takes a lock for the length of a scope
//
// Every locked section is a CQLockHolder on the stack, so the lock is given back on every way out,
// exceptions included. The types carry clang's thread-safety annotations (threadsafety.h): a member
// declared GUARDED_BY(m_lock) may only be touched while a holder of m_lock lives.
#pragma once

#include <atomic>
#include <mutex>

#include "qcompat/base/base.h"
#include "qcompat/base/threadsafety.h"
#include "qcompat/kernel/kernel.h"

// Locks live as members of their owners and are never destroyed through this interface, so it
// has no virtual destructor.
class CAPABILITY("lock") CQLock {
 public:
  virtual bool Lock() TRY_ACQUIRE(true) = 0;
  virtual void Unlock() RELEASE() = 0;

 protected:
  CQLock() = default;
  CQLock(const CQLock&) = default;
  CQLock& operator=(const CQLock&) = default;
  ~CQLock() = default;
};

// A critical section with spin count 0. Recursive: the owning thread may lock again and must
// unlock as often. Construction raises CAtlException (the class framework's HRESULT exception)
// when the critical section cannot be initialised. Not copyable.
class CQCOMLock : public CQLock {
 public:
  CQCOMLock();
  ~CQCOMLock();
  CQCOMLock(const CQCOMLock&) = delete;
  CQCOMLock& operator=(const CQCOMLock&) = delete;

  bool Lock() override ACQUIRE();  // always true
  void Unlock() override RELEASE();

 private:
  CRITICAL_SECTION m_cs;
};

// Takes the lock on construction and gives it back on destruction, but only when Lock answered
// true. Not copyable. To the thread-safety analysis the lock is held for the holder's scope: where
// a lock can answer false (a CQMutexLock's wait that times out), check IsHeld before touching
// what it guards.
class SCOPED_CAPABILITY CQLockHolder {
 public:
  explicit CQLockHolder(CQLock& lock) ACQUIRE(lock);
  virtual ~CQLockHolder() RELEASE();
  CQLockHolder(const CQLockHolder&) = delete;
  CQLockHolder& operator=(const CQLockHolder&) = delete;

  bool IsHeld() const { return m_bHeld; }

 private:
  const bool m_bHeld;
  CQLock& m_lock;
};

// A kernel mutex. Init names it (null or empty: a mutex of this process alone); a lock never
// initialised gets a private unnamed mutex on its first Lock, created once even when several
// threads lock first at the same time. Lock waits up to the wait time-out (INFINITE unless set)
// and answers true also when the previous owner ended holding the mutex (it is owned all the
// same), false on a failed or timed-out wait. Failures of Init, Clear and Lock raise CQException;
// a failed release is logged at WARNING level and not raised; the destructor logs and goes on.
//
// Threads: any thread may Lock and Unlock, the mutex orders them; the held flag belongs to the
// object, not to a thread (whoever locked or unlocked last wrote it). The mutex is recursive for
// its owner but the flag is no count: Clear gives a held mutex back once. Init, Clear and the
// time-out belong to the owner, before or after the lock is shared between threads.
class CQMutexLock : public CQLock {
 public:
  CQMutexLock() = default;
  ~CQMutexLock();
  CQMutexLock(const CQMutexLock&) = delete;
  CQMutexLock& operator=(const CQMutexLock&) = delete;

  // Gives back and closes the present mutex, then creates one: unnamed for a null or empty name,
  // else the machine-wide one of CQSystem::MakeKernelObjectName(name), created or opened with
  // CQSystem::MakeKernelObjectSecurity and SYNCHRONIZE | MUTEX_MODIFY_STATE access only, so that
  // a process of another account can open one that an earlier process created. A failure raises
  // a CQException with the system's text and the value "MutexName" (the converted name).
  void Init(LPCWSTR pszName);
  // Gives the mutex back if held, closes it; the next Lock makes a private one.
  void Clear();

  bool Lock() override TRY_ACQUIRE(true);
  void Unlock() override RELEASE();

  void SetWaitTimeout(DWORD dwMilliseconds) { m_dwWaitTimeout.store(dwMilliseconds, std::memory_order_relaxed); }
  DWORD GetWaitTimeout() const { return m_dwWaitTimeout.load(std::memory_order_relaxed); }
  bool IsHeld() const { return m_bHeld.load(std::memory_order_relaxed); }

 private:
  void InitLocked(LPCWSTR pszName);
  void ClearLocked();
  HANDLE CreateIfMissing();

  std::atomic<DWORD> m_dwWaitTimeout{INFINITE};
  std::atomic<HANDLE> m_hMutex{nullptr};
  std::atomic<bool> m_bHeld{false};
  // Serialises creating and closing the handle, so that first Locks on several threads create
  // one mutex. Never held while waiting for the mutex.
  std::mutex m_creating;
};
