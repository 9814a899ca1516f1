#include "qlib/qutilitylib/qlock.h"

#include "qcompat/atl/atlexcept.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qsystem.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qlock")

namespace {

bool IsOpen(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

}  // namespace

// CQCOMLock

CQCOMLock::CQCOMLock() {
  if (!InitializeCriticalSectionAndSpinCount(&m_cs, 0)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr)) ATL::AtlThrow(hr);
  }
}

CQCOMLock::~CQCOMLock() { DeleteCriticalSection(&m_cs); }

bool CQCOMLock::Lock() {
  EnterCriticalSection(&m_cs);
  return true;
}

void CQCOMLock::Unlock() { LeaveCriticalSection(&m_cs); }

// CQLockHolder

CQLockHolder::CQLockHolder(CQLock& lock) : m_bHeld(lock.Lock()), m_lock(lock) {}

CQLockHolder::~CQLockHolder() {
  if (m_bHeld) m_lock.Unlock();
}

// CQMutexLock

CQMutexLock::~CQMutexLock() {
  QLogGuard(_T("CQMutexLock::~CQMutexLock"), QSOURCEFILE, __LINE__, [&] { Clear(); });
  const HANDLE hMutex = m_hMutex.exchange(nullptr);
  if (IsOpen(hMutex)) CloseHandle(hMutex);
}

void CQMutexLock::Init(LPCWSTR pszName) {
  const std::lock_guard<std::mutex> creating(m_creating);
  InitLocked(pszName);
}

void CQMutexLock::InitLocked(LPCWSTR pszName) {
  QGuard(_T("CQMutexLock::Init"), QSOURCEFILE, __LINE__, [&] {
    ClearLocked();
    CQWString strKernelName;
    HANDLE hMutex = nullptr;
    if (!pszName || !*pszName) {
      hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    } else {
      strKernelName = pszName;
      CQSystem::MakeKernelObjectName(strKernelName);
      CQKernelObjectSecurity security;
      hMutex = CreateMutexExW(&security.attributes, strKernelName.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    }
    if (!IsOpen(hMutex)) {
      CQException exception = QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, _T("CQMutexLock::Init"));
      exception.AddValue(_T("MutexName"), strKernelName.c_str());
      throw exception;
    }
    m_hMutex.store(hMutex, std::memory_order_release);
  });
}

void CQMutexLock::Clear() {
  const std::lock_guard<std::mutex> creating(m_creating);
  ClearLocked();
}

void CQMutexLock::ClearLocked() {
  // Gives back a mutex that this object holds, whoever took it.
  QGuard(_T("CQMutexLock::Clear"), QSOURCEFILE, __LINE__, [&]() NO_THREAD_SAFETY_ANALYSIS {
    if (m_bHeld.load()) Unlock();
    const HANDLE hMutex = m_hMutex.exchange(nullptr);
    if (IsOpen(hMutex)) CloseHandle(hMutex);
  });
}

HANDLE CQMutexLock::CreateIfMissing() {
  const std::lock_guard<std::mutex> creating(m_creating);
  HANDLE hMutex = m_hMutex.load(std::memory_order_acquire);
  if (!hMutex) {
    InitLocked(nullptr);
    hMutex = m_hMutex.load(std::memory_order_acquire);
  }
  return hMutex;
}

bool CQMutexLock::Lock() {
  return QGuard(_T("CQMutexLock::Lock"), QSOURCEFILE, __LINE__, [&] {
    HANDLE hMutex = m_hMutex.load(std::memory_order_acquire);
    if (!hMutex) hMutex = CreateIfMissing();
    const DWORD dwWait = WaitForSingleObject(hMutex, GetWaitTimeout());
    // WAIT_ABANDONED: the previous owner ended holding it; it is this thread's all the same.
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_ABANDONED) return false;
    m_bHeld.store(true);
    return true;
  });
}

void CQMutexLock::Unlock() {
  QGuard(_T("CQMutexLock::Unlock"), QSOURCEFILE, __LINE__, [&] {
    const HANDLE hMutex = m_hMutex.load(std::memory_order_acquire);
    if (!hMutex) return;
    if (!ReleaseMutex(hMutex)) {
      CQException exception = QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, _T("CQMutexLock::Unlock"));
      exception.AddValue(_T("ThreadID"), static_cast<int>(GetCurrentThreadId()));
      CQWString strDescription;
      exception.GetDescription(strDescription);
      CQLogging::Log(CQLogLevel(QLOG_WARNING), _T("%s\n"), strDescription.c_str());
    }
    m_bHeld.store(false);
  });
}
