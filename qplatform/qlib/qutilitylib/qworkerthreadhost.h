// CQWorkerThreadHost: the base of an object that owns one background thread. It creates the
// thread, names it for debuggers, runs the derived class's WorkerProc on it, lets the procedure
// sleep until it is signalled, asks it to stop and waits for it with a time-out, and keeps the
// error that ended it.
//
// The worker procedure loops on ContinueWorking(), which blocks until someone calls SignalWorker
// and answers false once a stop has been requested; between two pieces of work it may test
// IsStopRequested. Several signals before the worker wakes count as one, so whenever it wakes it
// finishes all the work that is pending.
//
//   void CThing::WorkerProc(LPVOID) {
//     const std::shared_ptr<SState> pState = m_pState;  // what the work needs, counted
//     const std::shared_ptr<CWorker> pWorker = DetachFromHost();
//     while (pWorker->ContinueWorking()) DrainQueue(*pState, *pWorker);
//   }
//
// A worker that outlives its object. A stop that times out (a piece of work that does not end)
// returns and leaves the thread running; so does a stop called on the worker thread itself (the
// work released its object's last reference), which never waits for itself. The owner may then
// be destroyed while its procedure still runs. A procedure that can be left running therefore
// begins by taking counted references to what it works on and then DetachFromHost(), the
// thread's own part of the host; from then on it never touches its object. Until it has
// detached, a stop that times out goes on waiting for it (its first steps never block), so no
// object is destroyed under them; a procedure that never detaches is waited for until it ends.
// The thread holds the component's module lock while it runs (DllCanUnloadNow answers S_FALSE)
// and gives it back as its last act, so its code stays loaded.
//
// Threads: StartWorkerThread, StopWorkerThread and SetStopTimeout belong to the owner, called
// from one thread at a time (construction, final release); SignalWorker and SetWorkerError from
// any thread. Failures are CQExceptions (source file qplatform\qlib\qutilitylib\qworkerthreadhost);
// the destructor logs them.
#pragma once

#include <atomic>
#include <memory>

#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qwstring.h"

class CQWorkerThreadHost {
 public:
  // What one worker thread shares with its host: the stop request, the wake, finished and
  // detached events and the error that ended the procedure. The host and the thread each hold a
  // reference, so it lives until the later of the two lets go.
  class CWorker {
   public:
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Blocks until the worker is signalled; false once a stop has been requested or when the
    // wait fails.
    bool ContinueWorking();
    bool IsStopRequested() const noexcept { return m_bStopRequested.load(std::memory_order_acquire); }

   private:
    friend class CQWorkerThreadHost;
    CWorker(CQHandle hWakeEvent, CQHandle hFinishedEvent, CQHandle hDetachedEvent) noexcept;

    void SignalWorker() const noexcept;
    void RequestStop() noexcept;
    bool IsCurrentThread() const noexcept;
    void SetWorkerError(const CQException& error);
    void ClearWorkerError();

    // Constant after construction.
    const CQHandle m_hWakeEvent;      // auto-reset: set to wake the worker
    const CQHandle m_hFinishedEvent;  // auto-reset: set when the worker procedure has ended
    const CQHandle m_hDetachedEvent;  // manual-reset: set once the procedure no longer needs its object

    // Written once by the thread as it starts, read by stops on any thread.
    std::atomic<DWORD> m_dwThreadId{0};
    // Written by the stopping thread, read by the worker; release and acquire order the work
    // done before a stop before what the worker does after seeing it.
    std::atomic<bool> m_bStopRequested{false};

    CQCOMLock m_lock;
    CQException m_workerError GUARDED_BY(m_lock);
  };

  explicit CQWorkerThreadHost(LPCWSTR pszName);
  // Stops the worker with the stop time-out (INFINITE unless set).
  virtual ~CQWorkerThreadHost();
  CQWorkerThreadHost(const CQWorkerThreadHost&) = delete;
  CQWorkerThreadHost& operator=(const CQWorkerThreadHost&) = delete;

  // The thread's work; the host passes null. What leaves it as an exception is logged at WARNING
  // level and kept as the worker error, and the thread ends.
  virtual void WorkerProc(LPVOID pArg) = 0;

  // Stops a thread still running (without time limit), then starts a new one running WorkerProc
  // at the priority set. Raises the system's error when the events or the thread cannot be
  // created; nothing is left behind then.
  void StartWorkerThread();
  // Asks the worker to stop and waits for it at most dwMilliseconds (see the contract above for
  // a procedure that has not detached). When it has ended, its handles are closed; when it is
  // still running, they stay open for it and the stop request stays set, so that it ends at its
  // next check. On the worker thread itself it only asks.
  void StopWorkerThread(DWORD dwMilliseconds);

  // For a procedure that has not detached: the same as its thread's CWorker answers.
  bool ContinueWorking();
  bool IsStopRequested() const;
  // Wakes the worker, if there is one.
  void SignalWorker();

  void SetStopTimeout(DWORD dwMilliseconds) { m_dwStopTimeout = dwMilliseconds; }
  // Keeps a copy of the error as the worker error of the running thread.
  void SetWorkerError(const CQException& error);
  // Resets the worker error of the running thread to an empty error.
  void Clear();

 protected:
  // For the worker procedure, on its thread, before anything that may block: its thread's part
  // of the host, after which the procedure must not touch its object (see above).
  std::shared_ptr<CWorker> DetachFromHost();

 private:
  struct SStartBlock;
  static DWORD WINAPI WorkerThreadRunner(LPVOID pParameter);
  // The routine's work; answers the module reference that the thread gives back as it ends.
  static HMODULE RunWorkerThread(SStartBlock* pBlock);

  std::shared_ptr<CWorker> CurrentWorker() const;

  // Constant after construction.
  const CQWString m_strName;
  const int m_nPriority = THREAD_PRIORITY_NORMAL;

  // The owner's (see the threads above).
  DWORD m_dwStopTimeout = INFINITE;

  mutable CQCOMLock m_lock;
  std::shared_ptr<CWorker> m_pWorker GUARDED_BY(m_lock);  // null without a thread
  CQHandle m_hThread GUARDED_BY(m_lock);
};
