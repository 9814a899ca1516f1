// The event dispatcher, each figure beside a baseline of the same run:
//   latency        AddEvent on an idle dispatcher to the listener's OnEvent (p50, p90, p99), beside
//                  a bare condition-variable hand-off between two threads; both receivers are
//                  asleep when a sample starts, so both figures include waking a thread
//   delivery       the worker draining queued number events to 1, 10 and 100 listeners, beside a
//                  bare loop over a queue that makes the same copies and virtual calls
//   AddEvent       posting 8 events while fewer than 10 wait, beside a locked queue push with a
//                  wake-up
// Times are measured by hand (UseManualTime) around exactly what each figure names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "benchreport.h"
#include "benchstate.h"
#include "kevent/_keventdispatcher.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qvariant.h"

namespace {

using Clock = std::chrono::steady_clock;

// One thread waits for the other's signal.
class Signal {
 public:
  void Set() {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_bSet = true;
    }
    m_cv.notify_one();
  }
  void WaitAndReset() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cv.wait(hold, [&] { return m_bSet; });
    m_bSet = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bSet = false;
};

// A listener that runs a callback per event; the dispatcher reaches it through IDispatch.
template <class OnEvent>
class Listener final : public IDispatch {
 public:
  explicit Listener(OnEvent onEvent) : m_onEvent(std::move(onEvent)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID_IKEventListener) return E_NOINTERFACE;
    *ppvObject = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // Lives on the benchmark's stack; counting only keeps the dispatcher honest.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_nRefs; }
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pParams, VARIANT*, EXCEPINFO*, UINT*) override {
    m_onEvent(pParams->rgvarg[0]);
    return S_OK;
  }

 private:
  OnEvent m_onEvent;
  std::atomic<ULONG> m_nRefs{0};
};

CQComPtr<_IKEventDispatcher> NewDispatcher() {
  CQComPtr<_IKEventDispatcher> pDispatcher;
  if (FAILED(_CKEventDispatcher::CreateInstance(pDispatcher.ReleaseAndGetAddressOf()))) {
    std::fprintf(stderr, "cannot create a dispatcher\n");
    std::exit(1);
  }
  return pDispatcher;
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p90_us"] = at(0.90);
  state.counters["p99_us"] = at(0.99);
}

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// (a) latency

// Between two samples, long enough for the receiving thread to be back in its wait: each sample
// then starts from an idle receiver, the dispatcher's worker included.
constexpr auto kSettle = std::chrono::microseconds(100);

void HandoffLatency(benchmark::State& state) {
  Signal posted;
  Signal received;
  Clock::time_point tReceived;
  std::atomic<bool> bRunning{true};
  std::thread consumer([&] {
    for (;;) {
      posted.WaitAndReset();
      if (!bRunning) return;
      tReceived = Clock::now();
      received.Set();
    }
  });
  std::vector<double> samples;
  for (auto _ : state) {
    std::this_thread::sleep_for(kSettle);
    const Clock::time_point tPosted = Clock::now();
    posted.Set();
    received.WaitAndReset();
    samples.push_back(Microseconds(tReceived - tPosted));
    state.SetIterationTime(samples.back() / 1e6);
  }
  bRunning = false;
  posted.Set();
  consumer.join();
  ReportPercentiles(state, samples);
}

void DispatcherLatency(benchmark::State& state) {
  Signal received;
  Clock::time_point tReceived;
  auto onEvent = [&](const VARIANT&) {
    tReceived = Clock::now();
    received.Set();
  };
  Listener<decltype(onEvent)> listener(onEvent);
  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  pDispatcher->AddListener(&listener, 1);
  CComVariant event(LONG{1});
  std::vector<double> samples;
  for (auto _ : state) {
    std::this_thread::sleep_for(kSettle);
    const Clock::time_point tPosted = Clock::now();
    pDispatcher->AddEvent(event);
    received.WaitAndReset();
    samples.push_back(Microseconds(tReceived - tPosted));
    state.SetIterationTime(samples.back() / 1e6);
  }
  pDispatcher.Reset();
  ReportPercentiles(state, samples);
}

// (b) delivery rate

constexpr LONG kDelivered = 200;
constexpr LONG kGateEvent = -1;

// The worker waits in a gate listener while the queue fills (slowly: past 10 queued events each
// post sleeps a millisecond), then drains it. The last listener in cookie order times the drain
// on the worker's own thread, from the first event's end to the last's, so that no thread's
// wake-up is counted: kDelivered - 1 deliveries to every listener.
void DispatcherDelivery(benchmark::State& state) {
  const int nListeners = static_cast<int>(state.range(0));
  Signal gateEntered;
  Signal gateOpened;
  auto onGate = [&](const VARIANT& event) {
    if (event.lVal != kGateEvent) return;
    gateEntered.Set();
    gateOpened.WaitAndReset();
  };
  Listener<decltype(onGate)> gate(onGate);
  Clock::time_point tFirst;
  Clock::time_point tLast;
  Signal drained;
  auto onLast = [&](const VARIANT& event) {
    if (event.lVal == 0) tFirst = Clock::now();
    if (event.lVal != kDelivered - 1) return;
    tLast = Clock::now();
    drained.Set();
  };
  auto onOther = [](const VARIANT& event) { benchmark::DoNotOptimize(event.lVal); };
  using Other = Listener<decltype(onOther)>;
  std::deque<Other> others;
  Listener<decltype(onLast)> last(onLast);

  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  pDispatcher->AddListener(&gate, 0);
  for (int i = 1; i < nListeners; ++i) {
    others.emplace_back(onOther);
    pDispatcher->AddListener(&others.back(), static_cast<ULONG>(i));
  }
  pDispatcher->AddListener(&last, static_cast<ULONG>(nListeners));

  for (auto _ : state) {
    pDispatcher->AddEvent(CComVariant(kGateEvent));
    gateEntered.WaitAndReset();
    for (LONG n = 0; n < kDelivered; ++n) pDispatcher->AddEvent(CComVariant(n));
    gateOpened.Set();
    drained.WaitAndReset();
    state.SetIterationTime(std::chrono::duration<double>(tLast - tFirst).count());
  }
  pDispatcher.Reset();
  state.SetItemsProcessed(state.iterations() * (kDelivered - 1) * nListeners);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (kDelivered - 1)), benchmark::Counter::kIsRate);
}

void BaselineDelivery(benchmark::State& state) {
  const int nListeners = static_cast<int>(state.range(0));
  auto onEvent = [](const VARIANT& event) { benchmark::DoNotOptimize(event.lVal); };
  std::deque<Listener<decltype(onEvent)>> listeners;
  std::vector<CQComPtr<IDispatch>> registry;
  for (int i = 0; i < nListeners; ++i) {
    listeners.emplace_back(onEvent);
    registry.emplace_back(&listeners.back());
  }
  std::deque<CQVariant> queue;
  for (auto _ : state) {
    for (LONG n = 0; n < kDelivered; ++n) {
      CQVariant event;
      event.vt = VT_I4;
      event.lVal = n;
      queue.push_back(std::move(event));
    }
    const Clock::time_point tStart = Clock::now();
    while (!queue.empty()) {
      // What the worker copies: the event out of the queue (moved), the registry's references,
      // the event for the delivery; then one call per listener.
      CQVariant event = std::move(queue.front());
      queue.pop_front();
      const std::vector<CQComPtr<IDispatch>> snapshot = registry;
      CQVariant copy;
      VariantCopy(&copy, &event);
      for (const CQComPtr<IDispatch>& pListener : snapshot) {
        DISPPARAMS params = {&copy, nullptr, 1, 0};
        EXCEPINFO excepInfo = {};
        UINT uArgErr = 0;
        pListener->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excepInfo, &uArgErr);
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - tStart).count());
  }
  state.SetItemsProcessed(state.iterations() * kDelivered * nListeners);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kDelivered), benchmark::Counter::kIsRate);
}

// (c) AddEvent

constexpr int kPostsEach = 8;

void DispatcherAddEvent(benchmark::State& state) {
  Signal gateEntered;
  Signal gateOpened;
  auto onGate = [&](const VARIANT&) {
    gateEntered.Set();
    gateOpened.WaitAndReset();
  };
  Listener<decltype(onGate)> gate(onGate);
  CQComPtr<_IKEventDispatcher> pDispatcher = NewDispatcher();
  pDispatcher->AddListener(&gate, 0);
  // The worker stays in the listener, so the queue holds exactly what is posted here.
  pDispatcher->AddEvent(CComVariant(LONG{0}));
  gateEntered.WaitAndReset();
  const CComVariant event(LONG{1});
  for (auto _ : state) {
    const Clock::time_point tStart = Clock::now();
    for (int i = 0; i < kPostsEach; ++i) pDispatcher->AddEvent(event);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - tStart).count());
    pDispatcher->RemoveAllEvents();
  }
  gateOpened.Set();
  pDispatcher.Reset();
  state.SetItemsProcessed(state.iterations() * kPostsEach);
}

void BaselineLockedPush(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<CQVariant> queue;
  const CComVariant event(LONG{1});
  for (auto _ : state) {
    const Clock::time_point tStart = Clock::now();
    for (int i = 0; i < kPostsEach; ++i) {
      const std::lock_guard<std::mutex> hold(mutex);
      CQVariant copy;
      VariantCopyInd(&copy, &event);
      queue.push_back(std::move(copy));
      wake.notify_one();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - tStart).count());
    queue.clear();
  }
  state.SetItemsProcessed(state.iterations() * kPostsEach);
}

BENCHMARK(HandoffLatency)->Name("Latency/baseline: condition variable hand-off")->UseManualTime()->Iterations(20000);
BENCHMARK(DispatcherLatency)->Name("Latency/AddEvent to OnEvent, idle dispatcher")->UseManualTime()->Iterations(20000);
BENCHMARK(BaselineDelivery)->Name("Delivery/baseline: queue and virtual calls")->Arg(1)->Arg(10)->Arg(100)->UseManualTime();
BENCHMARK(DispatcherDelivery)
    ->Name("Delivery/number events to N listeners")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(15);
BENCHMARK(BaselineLockedPush)->Name("AddEvent/baseline: locked push and wake, 8 posts")->UseManualTime();
BENCHMARK(DispatcherAddEvent)->Name("AddEvent/AddEvent, 8 posts, fewer than 10 queued")->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // A state root of its own (the logging reads its configuration there), removed at the end.
  benchsupport::StateRoot root("dispatcher-bench");
  return benchsupport::RunBenchmarks(argc, argv);
}
