// CQWorkerThreadHost: starting, signalling and stopping its thread, the time-outs of a stop, a
// worker that outlives its host (a timed-out stop, a stop from the worker thread itself), and
// what the thread reports.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "logging_sinks.h"
#include "qlib/qutilitylib/qworkerthreadhost.h"

namespace {

using namespace std::chrono_literals;
using CWorker = CQWorkerThreadHost::CWorker;

// What a procedure tells the test, kept alive by the procedure itself when it outlives its host.
class Probe {
 public:
  void Note(const std::string& what) {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_notes.push_back(what);
    }
    m_changed.notify_all();
  }
  // Waits (bounded) until what has been noted; whether it has.
  bool WaitFor(const std::string& what, std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, bound, [&] { return Count(what) > 0; });
  }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (const std::string& note : m_notes) n += note == what;
    return n;
  }
  size_t Counted(const std::string& what) {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return Count(what);
  }
  std::vector<std::string> Notes() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_notes;
  }

  // A gate the procedure waits at; bounded, so that a failing test ends.
  void Open() {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_bOpen = true;
    }
    m_changed.notify_all();
  }
  void WaitAtGate() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_changed.wait_for(hold, 60s, [&] { return m_bOpen; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_notes;  // guarded by m_mutex
  bool m_bOpen = false;              // guarded by m_mutex
};

// A host whose procedure the test gives. A detaching one takes the probe and its CWorker first
// and touches the host no more; the other runs with the host and is stopped by the destructor
// before the procedure goes.
class ProbeHost : public CQWorkerThreadHost {
 public:
  using Detached = std::function<void(Probe&, CWorker&)>;
  using Attached = std::function<void(Probe&, ProbeHost&)>;

  ProbeHost(std::shared_ptr<Probe> pProbe, Detached detached)
      : CQWorkerThreadHost(_T("Probe.Host")), m_pProbe(std::move(pProbe)), m_detached(std::move(detached)) {}
  ProbeHost(std::shared_ptr<Probe> pProbe, Attached attached)
      : CQWorkerThreadHost(_T("Probe.Host")), m_pProbe(std::move(pProbe)), m_attached(std::move(attached)) {}
  ~ProbeHost() override {
    if (m_attached) StopWorkerThread(INFINITE);
  }

  void WorkerProc(LPVOID pArg) override {
    EXPECT_EQ(pArg, nullptr);
    const std::shared_ptr<Probe> pProbe = m_pProbe;
    if (m_attached) {
      m_attached(*pProbe, *this);
    } else {
      const Detached body = m_detached;
      const std::shared_ptr<CWorker> pWorker = DetachFromHost();
      body(*pProbe, *pWorker);
    }
    pProbe->Note("ended");
  }

 private:
  const std::shared_ptr<Probe> m_pProbe;
  const Detached m_detached;
  const Attached m_attached;
};

// Counts its wakes; the first piece of work waits at the gate.
void CountWakes(Probe& probe, CWorker& worker) {
  while (worker.ContinueWorking()) {
    probe.Note("woke");
    if (probe.Counted("woke") == 1) probe.WaitAtGate();
  }
}

// Runs body on another thread; whether it returned within the bound.
bool ReturnsWithin(std::chrono::milliseconds bound, std::function<void()> body) {
  auto done = std::async(std::launch::async, std::move(body));
  const bool bReturned = done.wait_for(bound) == std::future_status::ready;
  if (!bReturned) ADD_FAILURE() << "did not return";
  return bReturned;
}

TEST(WorkerThreadHost, StoppingAHostNeverStartedReturnsAtOnce) {
  ProbeHost host(std::make_shared<Probe>(), ProbeHost::Detached(CountWakes));
  host.StopWorkerThread(INFINITE);
  EXPECT_FALSE(host.IsStopRequested());
  host.SignalWorker();  // nothing to wake
}

TEST(WorkerThreadHost, SignalsWhileTheWorkerIsBusyWakeItOnce) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost host(pProbe, ProbeHost::Detached(CountWakes));
  host.StartWorkerThread();
  host.SignalWorker();
  ASSERT_TRUE(pProbe->WaitFor("woke"));
  for (int i = 0; i < 10; ++i) host.SignalWorker();
  pProbe->Open();
  ASSERT_TRUE(ReturnsWithin(30s, [&] {
    while (pProbe->Counted("woke") < 2) std::this_thread::yield();
  }));
  host.StopWorkerThread(INFINITE);
  EXPECT_EQ(pProbe->Counted("woke"), 2u);
  EXPECT_EQ(pProbe->Counted("ended"), 1u);
}

TEST(WorkerThreadHost, StartingAgainStopsTheFirstThreadBeforeTheSecondStarts) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost host(pProbe, ProbeHost::Detached([](Probe& probe, CWorker& worker) {
                   probe.Note("started");
                   while (worker.ContinueWorking()) {
                   }
                 }));
  host.StartWorkerThread();
  ASSERT_TRUE(pProbe->WaitFor("started"));
  host.StartWorkerThread();
  ASSERT_TRUE(ReturnsWithin(30s, [&] {
    while (pProbe->Counted("started") < 2) std::this_thread::yield();
  }));
  host.StopWorkerThread(INFINITE);
  EXPECT_EQ(pProbe->Notes(), (std::vector<std::string>{"started", "ended", "started", "ended"}));
}

TEST(WorkerThreadHost, AProcedureThatReturnsEndsItsThreadAndAStopClosesUp) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost host(pProbe, ProbeHost::Attached([](Probe&, ProbeHost&) {}));
  host.StartWorkerThread();
  ASSERT_TRUE(pProbe->WaitFor("ended"));
  // The procedure never detached, so even a stop with time-out 0 waits for the thread's end.
  host.StopWorkerThread(0);
  EXPECT_FALSE(host.IsStopRequested()) << "the thread's handles are closed";
}

TEST(WorkerThreadHost, AStopThatTimesOutLeavesTheThreadRunningUntilItsNextCheck) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost host(pProbe, ProbeHost::Detached(CountWakes));
  host.StartWorkerThread();
  host.SignalWorker();
  ASSERT_TRUE(pProbe->WaitFor("woke"));

  ASSERT_TRUE(ReturnsWithin(30s, [&] { host.StopWorkerThread(0); }));
  EXPECT_TRUE(host.IsStopRequested()) << "handles and stop request stay";
  EXPECT_EQ(pProbe->Counted("ended"), 0u);

  pProbe->Open();
  ASSERT_TRUE(pProbe->WaitFor("ended"));
  EXPECT_EQ(pProbe->Counted("woke"), 1u) << "the stop was noticed at the next check";
  host.StopWorkerThread(INFINITE);
  EXPECT_FALSE(host.IsStopRequested());
}

TEST(WorkerThreadHost, AStopWaitsForAProcedureThatHasNotDetachedYet) {
  const auto pProbe = std::make_shared<Probe>();
  std::atomic<bool> bGateOpened{false};
  ProbeHost host(pProbe, ProbeHost::Attached([](Probe& probe, ProbeHost& self) {
                   probe.Note("started");
                   // Still using its object, which a stop must not let go meanwhile.
                   probe.WaitAtGate();
                   while (self.ContinueWorking()) {
                   }
                 }));
  host.StartWorkerThread();
  ASSERT_TRUE(pProbe->WaitFor("started"));
  auto stopped = std::async(std::launch::async, [&] {
    host.StopWorkerThread(0);
    return bGateOpened.load();
  });
  std::this_thread::sleep_for(100ms);
  bGateOpened = true;
  pProbe->Open();
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(stopped.get()) << "returned before the procedure could let go of its object";
}

TEST(WorkerThreadHost, AWorkerLeftRunningOutlivesItsHost) {
  const auto pProbe = std::make_shared<Probe>();
  auto pHost = std::make_unique<ProbeHost>(pProbe, ProbeHost::Detached(CountWakes));
  pHost->StartWorkerThread();
  pHost->SignalWorker();
  ASSERT_TRUE(pProbe->WaitFor("woke"));

  pHost->SetStopTimeout(0);
  ASSERT_TRUE(ReturnsWithin(30s, [&] { pHost.reset(); }));

  // Back from its work, the worker finds the stop request in what it shares with the host.
  pProbe->Open();
  EXPECT_TRUE(pProbe->WaitFor("ended"));
}

TEST(WorkerThreadHost, AStopOnTheWorkerThreadDoesNotWaitForItself) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost* pHost = nullptr;
  std::mutex hostMutex;
  // The work destroys the host, as a listener releasing its dispatcher's last reference does;
  // the host's destructor stops without time limit.
  auto owner = std::make_unique<ProbeHost>(pProbe, ProbeHost::Detached([&](Probe& probe, CWorker& worker) {
                                             while (worker.ContinueWorking()) {
                                               const std::lock_guard<std::mutex> hold(hostMutex);
                                               delete pHost;
                                               probe.Note("deleted");
                                             }
                                           }));
  {
    const std::lock_guard<std::mutex> hold(hostMutex);
    pHost = owner.release();
    pHost->StartWorkerThread();
    pHost->SignalWorker();
  }
  EXPECT_TRUE(pProbe->WaitFor("ended"));
  EXPECT_EQ(pProbe->Counted("deleted"), 1u);
}

class WorkerThreadHostLogging : public loggingtest::LoggingTest {};

TEST_F(WorkerThreadHostLogging, AFailingProcedureIsLoggedAndEndsItsThread) {
  const auto pProbe = std::make_shared<Probe>();
  ProbeHost host(pProbe, ProbeHost::Attached([](Probe& probe, ProbeHost&) {
                   probe.Note("failing");
                   throw CQException(_T("the work failed"), 1234, _T("test\\file"), 7, _T("Test::Work"));
                 }));
  host.StartWorkerThread();
  ASSERT_TRUE(pProbe->WaitFor("failing"));
  host.StopWorkerThread(INFINITE);

  const std::vector<loggingtest::Line> lines = event.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, QLOG_WARNING);
  const CQWString& text = lines[0].message;
  EXPECT_EQ(text.rfind(_T("the work failed\n\terrorcode:\t1234\n"), 0), 0u) << "the text form";
  EXPECT_NE(text.find(_T("qplatform\\qlib\\qutilitylib\\qworkerthreadhost(")), CQWString::npos);
  EXPECT_NE(text.find(_T("CQWorkerThreadHost::WorkerThreadRunner")), CQWString::npos);
  EXPECT_EQ(text.back(), _T('\n'));
}

TEST_F(WorkerThreadHostLogging, TheThreadLogsItsStartAtDebugLevelAndIsNamed) {
  SetDword(_T("EventLogLevel"), QLOG_DEBUG);
  const auto pProbe = std::make_shared<Probe>();
  DWORD dwThreadId = 0;
  char szName[16] = {};
  ProbeHost host(pProbe, ProbeHost::Attached([&](Probe&, ProbeHost&) {
                   dwThreadId = GetCurrentThreadId();
                   pthread_getname_np(pthread_self(), szName, sizeof szName);
                 }));
  host.StartWorkerThread();
  ASSERT_TRUE(pProbe->WaitFor("ended"));
  host.StopWorkerThread(INFINITE);

  char szExpected[96];
  std::snprintf(szExpected, sizeof szExpected, "0x%04x\t\tCQWorkerThreadHost::WorkerThreadRunner() Entered\n",
                static_cast<unsigned>(dwThreadId));
  EXPECT_EQ(event.Lines(), (std::vector<loggingtest::Line>{{QLOG_DEBUG, loggingtest::Widen(szExpected), false}}));
  EXPECT_STREQ(szName, "Probe.Host");
}

}  // namespace
