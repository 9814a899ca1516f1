// The class table under concurrent creation, while another thread keeps emptying its cache or
// freeing unused servers.
#include <atomic>
#include <thread>
#include <vector>

#include "comruntime_fixture.h"

namespace comruntime {
namespace {

class CoCreateThreads : public ComRuntimeTest {};

TEST_F(CoCreateThreads, CreationsRaceWithCacheDropsAndAllSucceed) {
  RegisterServer(CLSID_TestCounter, kServer);
  // Held throughout, so that the server itself stays: unloading under a running Release is the
  // hazard the platform's unload delay exists for, and not what this test is about.
  ITestCounter* keeper = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             reinterpret_cast<void**>(&keeper)),
            S_OK);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::atomic<bool> creating{true};
  std::vector<std::thread> creators;
  for (int t = 0; t < kThreads; ++t) {
    creators.emplace_back([&, t] {
      // Threads of their own apartment, or none at all (the process has a multithreaded one).
      const bool initialise = t % 2 == 0;
      if (initialise) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < kRounds; ++i) {
        ITestCounter* counter = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ITestCounter,
                                    reinterpret_cast<void**>(&counter)))) {
          ++failures;
          continue;
        }
        LONG total = 0;
        if (counter->Add(1, &total) != S_OK || total != 1) ++failures;
        counter->Release();
      }
      if (initialise) CoUninitialize();
    });
  }
  std::thread dropper([&] {
    while (creating) CoFreeUnusedLibrariesEx(0, 0);
  });
  for (std::thread& t : creators) t.join();
  creating = false;
  dropper.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 1);
  keeper->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST_F(CoCreateThreads, DefaultUnloadDelayKeepsTheServerUnderReleasesStillRunningInIt) {
  RegisterServer(CLSID_TestCounter, kServer);  // "Both": released on any thread
  // Nothing holds the server but the objects: each creator leaves its apartment, which gives back
  // its cached class object, before it releases its object, so DllCanUnloadNow answers S_OK
  // while a Release may still be running the server's code.
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> failures{0};
  std::atomic<bool> creating{true};
  std::vector<std::thread> creators;
  for (int t = 0; t < kThreads; ++t) {
    creators.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ITestCounter* counter = nullptr;
        const HRESULT created = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_ITestCounter, reinterpret_cast<void**>(&counter));
        CoUninitialize();
        if (SUCCEEDED(created)) {
          counter->Release();
        } else {
          ++failures;
        }
      }
    });
  }
  std::thread freer([&] {
    while (creating) CoFreeUnusedLibraries();
  });
  for (std::thread& t : creators) t.join();
  creating = false;
  freer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "ten minutes have not passed";
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer)) << "really idle now: a delay of 0 unloads it at once";
}

}  // namespace
}  // namespace comruntime
