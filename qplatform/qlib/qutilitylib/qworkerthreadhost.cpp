#include "qlib/qutilitylib/qworkerthreadhost.h"

#include <utility>

#include "qcompat/atl/atlmodule.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qworkerthreadhost")

namespace {

const WCHAR kStartWorkerThread[] = _T("CQWorkerThreadHost::StartWorkerThread");
const WCHAR kWorkerThreadRunner[] = _T("CQWorkerThreadHost::WorkerThreadRunner");
// An address inside this code's module, to find the module by.
const char kModuleAnchor = 0;

// Holds the module lock of the class framework's module (this code's own) until it is given back,
// so that DllCanUnloadNow answers S_FALSE meanwhile. A program without a module object has
// nothing to lock.
class CModuleLockHolder {
 public:
  CModuleLockHolder() noexcept : m_bHeld(ATL::_pAtlModule != nullptr) {
    if (m_bHeld) ATL::_pAtlModule->Lock();
  }
  ~CModuleLockHolder() { GiveBack(); }
  CModuleLockHolder(const CModuleLockHolder&) = delete;
  CModuleLockHolder& operator=(const CModuleLockHolder&) = delete;

  void GiveBack() noexcept {
    if (m_bHeld && ATL::_pAtlModule) ATL::_pAtlModule->Unlock();
    m_bHeld = false;
  }

 private:
  bool m_bHeld;
};

// An unnamed event with default security, not set; a failure raises the system's error.
CQHandle NewEvent(bool bManualReset) {
  CQHandle hEvent(CreateEventW(nullptr, bManualReset ? TRUE : FALSE, FALSE, nullptr));
  if (!hEvent) throw QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, kStartWorkerThread);
  return hEvent;
}

// Names the calling thread for debuggers. SetThreadDescription is looked up at run time: Windows
// has it from Windows 10 (1607) on and mingw-w64's headers do not declare it, so a module that
// imported it would not load on older systems; there the thread stays unnamed.
void NameCurrentThread(LPCWSTR pszName) {
  typedef HRESULT(WINAPI * SetThreadDescriptionFn)(HANDLE, PCWSTR);
  const HMODULE hKernel = GetModuleHandleW(_T("kernel32.dll"));
  // Through void(*)(), the type that converts to any function type without a warning.
  const auto pfnSetThreadDescription = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void (*)()>(hKernel ? GetProcAddress(hKernel, "SetThreadDescription") : nullptr));
  if (pfnSetThreadDescription) pfnSetThreadDescription(GetCurrentThread(), pszName);
}

}  // namespace

// What the thread owns, from its creation to its last act.
struct CQWorkerThreadHost::SStartBlock {
  HMODULE hModule;  // the thread's reference to this code's module, given back as its last act
  CModuleLockHolder moduleLock;
  std::shared_ptr<CWorker> pWorker;
  CQWorkerThreadHost* pHost;
  LPVOID pArg;
  CQWString strName;
};

// CWorker

CQWorkerThreadHost::CWorker::CWorker(CQHandle hWakeEvent, CQHandle hFinishedEvent,
                                     CQHandle hDetachedEvent) noexcept
    : m_hWakeEvent(std::move(hWakeEvent)),
      m_hFinishedEvent(std::move(hFinishedEvent)),
      m_hDetachedEvent(std::move(hDetachedEvent)) {}

bool CQWorkerThreadHost::CWorker::ContinueWorking() {
  return QGuard(_T("CQWorkerThreadHost::ContinueWorking"), QSOURCEFILE, __LINE__, [&] {
    if (IsStopRequested()) return false;
    const DWORD dwWait = WaitForSingleObject(m_hWakeEvent.Get(), INFINITE);
    if (IsStopRequested()) return false;
    return dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED || dwWait == WAIT_TIMEOUT;
  });
}

void CQWorkerThreadHost::CWorker::SignalWorker() const noexcept { SetEvent(m_hWakeEvent.Get()); }

void CQWorkerThreadHost::CWorker::RequestStop() noexcept {
  m_bStopRequested.store(true, std::memory_order_release);
  SignalWorker();
}

bool CQWorkerThreadHost::CWorker::IsCurrentThread() const noexcept {
  return m_dwThreadId.load(std::memory_order_acquire) == GetCurrentThreadId();
}

void CQWorkerThreadHost::CWorker::SetWorkerError(const CQException& error) {
  QGuard(_T("CQWorkerThreadHost::SetWorkerError"), QSOURCEFILE, __LINE__, [&] {
    CQException copy(error);
    CQLockHolder hold(m_lock);
    m_workerError = copy;
  });
}

void CQWorkerThreadHost::CWorker::ClearWorkerError() {
  const CQException empty;
  CQLockHolder hold(m_lock);
  m_workerError = empty;
}

// CQWorkerThreadHost

CQWorkerThreadHost::CQWorkerThreadHost(LPCWSTR pszName) : m_strName(pszName ? pszName : _T("")) {}

CQWorkerThreadHost::~CQWorkerThreadHost() {
  QLogGuard(_T("CQWorkerThreadHost::~CQWorkerThreadHost"), QSOURCEFILE, __LINE__,
            [&] { StopWorkerThread(m_dwStopTimeout); });
  // A worker still running keeps its CWorker; the thread handle is only closed here.
}

std::shared_ptr<CQWorkerThreadHost::CWorker> CQWorkerThreadHost::CurrentWorker() const {
  CQLockHolder hold(m_lock);
  return m_pWorker;
}

void CQWorkerThreadHost::StartWorkerThread() {
  QGuard(kStartWorkerThread, QSOURCEFILE, __LINE__, [&] {
    StopWorkerThread(INFINITE);
    Clear();

    CQHandle hWakeEvent = NewEvent(false);
    CQHandle hFinishedEvent = NewEvent(false);
    CQHandle hDetachedEvent = NewEvent(true);
    std::shared_ptr<CWorker> pWorker(
        new CWorker(std::move(hWakeEvent), std::move(hFinishedEvent), std::move(hDetachedEvent)));
    // The thread holds this code's module until its very last act, so that an unload of the module
    // (the module lock below is given back a little earlier) cannot take the code from under it.
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kModuleAnchor),
                            &hModule)) {
      throw QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, kStartWorkerThread);
    }
    std::unique_ptr<SStartBlock> pStart(new SStartBlock{hModule, {}, pWorker, this, nullptr, m_strName});

    // Published before the thread runs, since its procedure may detach at once.
    {
      CQLockHolder hold(m_lock);
      m_pWorker = pWorker;
    }
    DWORD dwThreadId = 0;
    CQHandle hThread(CreateThread(nullptr, 0, WorkerThreadRunner, pStart.get(), 0, &dwThreadId));
    if (!hThread) {
      const DWORD dwError = GetLastError();
      FreeLibrary(hModule);
      {
        CQLockHolder hold(m_lock);
        m_pWorker.reset();
      }
      throw QSystemErrorException(dwError, QSOURCEFILE, __LINE__, kStartWorkerThread);
    }
    pStart.release();  // the thread's now
    SetThreadPriority(hThread.Get(), m_nPriority);
    CQLockHolder hold(m_lock);
    m_hThread = std::move(hThread);
  });
}

void CQWorkerThreadHost::StopWorkerThread(DWORD dwMilliseconds) {
  QGuard(_T("CQWorkerThreadHost::StopWorkerThread"), QSOURCEFILE, __LINE__, [&] {
    const std::shared_ptr<CWorker> pWorker = CurrentWorker();
    if (!pWorker) return;
    pWorker->RequestStop();
    // On the worker thread (its work released the last reference to this object, say) a wait
    // would only wait for itself: the worker ends when it is back in its loop.
    if (pWorker->IsCurrentThread()) return;

    DWORD dwWait = WaitForSingleObject(pWorker->m_hFinishedEvent.Get(), dwMilliseconds);
    if (dwWait == WAIT_TIMEOUT) {
      // Left running, with its CWorker and the stop request. Its first steps may still use this
      // object; they never block, so wait for them unless it ends first.
      const HANDLE handles[] = {pWorker->m_hDetachedEvent.Get(), pWorker->m_hFinishedEvent.Get()};
      dwWait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (dwWait == WAIT_OBJECT_0) return;
    }
    CQLockHolder hold(m_lock);
    m_pWorker.reset();
    m_hThread.Reset();
  });
}

bool CQWorkerThreadHost::ContinueWorking() {
  const std::shared_ptr<CWorker> pWorker = CurrentWorker();
  return pWorker && pWorker->ContinueWorking();
}

bool CQWorkerThreadHost::IsStopRequested() const {
  const std::shared_ptr<CWorker> pWorker = CurrentWorker();
  return pWorker && pWorker->IsStopRequested();
}

void CQWorkerThreadHost::SignalWorker() {
  CQLockHolder hold(m_lock);
  if (m_pWorker) m_pWorker->SignalWorker();
}

void CQWorkerThreadHost::SetWorkerError(const CQException& error) {
  QGuard(_T("CQWorkerThreadHost::SetWorkerError"), QSOURCEFILE, __LINE__, [&] {
    if (const std::shared_ptr<CWorker> pWorker = CurrentWorker()) pWorker->SetWorkerError(error);
  });
}

void CQWorkerThreadHost::Clear() {
  QGuard(_T("CQWorkerThreadHost::Clear"), QSOURCEFILE, __LINE__, [&] {
    if (const std::shared_ptr<CWorker> pWorker = CurrentWorker()) pWorker->ClearWorkerError();
  });
}

std::shared_ptr<CQWorkerThreadHost::CWorker> CQWorkerThreadHost::DetachFromHost() {
  std::shared_ptr<CWorker> pWorker = CurrentWorker();
  if (pWorker) SetEvent(pWorker->m_hDetachedEvent.Get());
  return pWorker;
}

DWORD WINAPI CQWorkerThreadHost::WorkerThreadRunner(LPVOID pParameter) {
  const HMODULE hModule = RunWorkerThread(static_cast<SStartBlock*>(pParameter));
  // Nothing of the thread is left but this frame: its reference to the module goes and the thread
  // ends without coming back into the module's code, which may be unmapped at once.
  FreeLibraryAndExitThread(hModule, 0);
}

HMODULE CQWorkerThreadHost::RunWorkerThread(SStartBlock* pBlock) {
  const std::unique_ptr<SStartBlock> pStart(pBlock);
  // Nothing may leave a thread's routine; what the inner handling cannot report is logged here.
  QLogGuard(kWorkerThreadRunner, QSOURCEFILE, __LINE__, [&] {
    pStart->pWorker->m_dwThreadId.store(GetCurrentThreadId(), std::memory_order_release);
    CQLogging::Log(QLOG_DEBUG, _T("0x%04x\t\tCQWorkerThreadHost::WorkerThreadRunner() Entered\n"),
                   GetCurrentThreadId());
    if (!pStart->pHost) return;
    NameCurrentThread(pStart->strName.c_str());
    try {
      QGuard(kWorkerThreadRunner, QSOURCEFILE, __LINE__, [&] { pStart->pHost->WorkerProc(pStart->pArg); });
    } catch (const CQException& e) {
      QLogDescription(QLOG_WARNING, e);
      pStart->pWorker->SetWorkerError(e);
    }
  });
  // The module lock goes back before the end is signalled: whoever waited for the end may then let
  // the module go (at process exit, destroy its module object). From here on the thread touches
  // only what the block owns, never the host or the module's data.
  pStart->moduleLock.GiveBack();
  SetEvent(pStart->pWorker->m_hFinishedEvent.Get());
  return pStart->hModule;
}
