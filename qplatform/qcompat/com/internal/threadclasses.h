// A thread's own cache of class factories, the warm path of CoCreateInstance. Not exported.
//
// Contract: each slot holds a reference of the thread's, so a factory found here needs no lock and
// no AddRef. A slot is good while its generation is the table's (any change to the process's
// table bumps that) and its registration check is not due. Slots change only outside calls into
// factories (depth 0), since an outer call may be using one; classcache.cpp fills and empties them.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "qcompat/com/unknown.h"

namespace qcompat::com {

struct FactorySlot {
  GUID clsid;
  IClassFactory* factory;  // null: an empty slot
  std::uint64_t generation;
  std::int64_t checkAfter;
};
inline constexpr unsigned kThreadSlots = 4;
struct ThreadClasses {
  FactorySlot slots[kThreadSlots];
  unsigned next;   // the slot to reuse next
  unsigned depth;  // calls into server code (factories, loading) under way on this thread
  // The thread's reading of the clock, taken again after `clockBudget` more warm calls.
  std::int64_t now;
  unsigned clockBudget;
  unsigned clockStride;
};
// Plain data: one thread-pointer-relative load (initial-exec, as in apartmentstate.h).
extern __thread ThreadClasses t_classes __attribute__((tls_model("initial-exec")));
extern std::atomic<std::uint64_t> g_tableGeneration;

// The coarse clock costs no system call and is precise to a few milliseconds, ample here.
inline std::int64_t CoarseNow() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Reading the clock costs as much as the rest of the warm path, so a thread that creates objects
// without pause reads it only every few calls (at most every 16th), and a thread that pauses,
// on every call: a due registration check waits at most 15 creations of a busy thread.
inline constexpr unsigned kMaxClockStride = 15;
inline constexpr std::int64_t kBusyGapNanoseconds = 1'000'000;
inline std::int64_t ThreadNow() {
  ThreadClasses& mine = t_classes;
  if (mine.clockBudget > 0) {
    --mine.clockBudget;
    return mine.now;
  }
  const std::int64_t now = CoarseNow();
  mine.clockStride = now - mine.now < kBusyGapNanoseconds
                         ? (mine.clockStride * 2 + 1 > kMaxClockStride ? kMaxClockStride : mine.clockStride * 2 + 1)
                         : 0;
  mine.clockBudget = mine.clockStride;
  mine.now = now;
  return now;
}

inline HRESULT CallFactory(IClassFactory* factory, IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  ++t_classes.depth;
  const HRESULT hr = factory->CreateInstance(pUnkOuter, riid, ppvObject);
  --t_classes.depth;
  return hr;
}

// The thread's good factory for the class, or null.
inline IClassFactory* CachedFactory(REFCLSID clsid) {
  const std::uint64_t generation = g_tableGeneration.load(std::memory_order_acquire);
  for (const FactorySlot& slot : t_classes.slots) {
    if (slot.factory && slot.clsid == clsid) {
      return slot.generation == generation && ThreadNow() < slot.checkAfter ? slot.factory : nullptr;
    }
  }
  return nullptr;
}

}  // namespace qcompat::com
