// Counts of the calls that a class already loaded must not make again: dlopen and registry key
// opens. call_probe.cpp defines both functions in the test program, which the dynamic linker
// then binds qcompat's calls to, and passes each call on.
#pragma once

#include <atomic>

namespace probe {

extern std::atomic<int> dlopens;
extern std::atomic<int> keyOpens;

inline void Reset() {
  dlopens = 0;
  keyOpens = 0;
}

}  // namespace probe
