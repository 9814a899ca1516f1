// Apartments: CoInitialize, CoInitializeEx and CoUninitialize, counted per thread. Every call is
// direct here (no marshalling), so an apartment is only the thread's declared model and count.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

typedef enum tagCOINIT {
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_MULTITHREADED = 0x0,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

// S_OK on the thread's first call, S_FALSE on a repeated one of the same model (which still needs
// its CoUninitialize), RPC_E_CHANGED_MODE for the other model (which does not).
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
STDAPI CoInitialize(LPVOID pvReserved);
// Balances one successful CoInitialize(Ex); the thread's last one leaves its apartment and gives
// back the thread's own cached class factories. The process's servers and class objects are not
// the thread's and stay (CoFreeUnusedLibraries unloads them).
STDAPI_(void) CoUninitialize();
