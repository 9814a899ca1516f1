// Whether the calling thread may use COM. Not exported.
#pragma once

#include <atomic>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/types.h"

namespace qcompat::com {

// Plain data, read inline by every creation with one thread-pointer-relative load (initial-exec:
// qcompat is loaded with the program, and these bytes fit the loader's static TLS reserve even
// when it is not).
struct ThreadApartment {
  ULONG count;
  bool multithreaded;
};
extern __thread ThreadApartment t_apartment __attribute__((tls_model("initial-exec")));
// Threads in the process's multithreaded apartment.
extern std::atomic<long> g_mtaThreads;

// S_OK when the thread has initialised COM, or has not but the process has a multithreaded
// apartment that it joins implicitly (as the platform's implicit MTA); else CO_E_NOTINITIALIZED.
inline HRESULT CheckApartment() noexcept {
  if (t_apartment.count > 0 || g_mtaThreads.load(std::memory_order_acquire) > 0) return S_OK;
  return CO_E_NOTINITIALIZED;
}

}  // namespace qcompat::com
