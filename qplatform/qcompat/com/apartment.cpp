// The per-thread apartment count and the process's count of threads in the multithreaded
// apartment, which decides whether an uninitialised thread may still create objects.
#include "qcompat/com/apartment.h"

#include <atomic>

#include "qcompat/base/errorcodes.h"
#include "qcompat/com/internal/apartmentstate.h"
#include "qcompat/com/internal/classcache.h"

namespace qcompat::com {
std::atomic<long> g_mtaThreads{0};
__thread ThreadApartment t_apartment __attribute__((tls_model("initial-exec")));
}  // namespace qcompat::com

namespace {

using qcompat::com::g_mtaThreads;
using qcompat::com::t_apartment;

constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Made on a thread's first CoInitializeEx: a thread that ends without its last CoUninitialize
// leaves its apartment all the same.
struct ApartmentCleanup {
  bool armed = false;
  ~ApartmentCleanup() {
    if (armed && t_apartment.count > 0 && t_apartment.multithreaded) {
      g_mtaThreads.fetch_sub(1, std::memory_order_acq_rel);
    }
    t_apartment.count = 0;
  }
};
thread_local ApartmentCleanup t_cleanup;

}  // namespace

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved || (dwCoInit & ~kKnownFlags)) return E_INVALIDARG;
  const bool multithreaded = !(dwCoInit & COINIT_APARTMENTTHREADED);
  qcompat::com::ThreadApartment& apartment = t_apartment;
  if (apartment.count > 0) {
    if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++apartment.count;
    return S_FALSE;
  }
  apartment.count = 1;
  apartment.multithreaded = multithreaded;
  t_cleanup.armed = true;
  if (multithreaded) g_mtaThreads.fetch_add(1, std::memory_order_acq_rel);
  return S_OK;
}

STDAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

STDAPI_(void) CoUninitialize() {
  qcompat::com::ThreadApartment& apartment = t_apartment;
  if (apartment.count == 0) return;
  if (--apartment.count > 0) return;
  if (apartment.multithreaded) g_mtaThreads.fetch_sub(1, std::memory_order_acq_rel);
  // The thread's own factory cache is its to give back; the process's servers are not.
  qcompat::com::ReleaseThreadFactories();
}
