// CoCreateInstance of an in-process class that is already loaded, beside a direct
// IClassFactory::CreateInstance on the same class object: the difference is the runtime's warm
// path (apartment check, class-table lookup, a reference on the class object). Both create and
// release one object per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qcompat/com/com.h"
#include "qcompat/registry/registry.h"
#include "testserver/testserver.h"

namespace {

void Register(const std::string& module) {
  WCHAR clsid[39];
  StringFromGUID2(CLSID_TestCounter, clsid, 39);
  const std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
  const std::u16string path(module.begin(), module.end());  // the build tree's path is ASCII
  HKEY hkey = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hkey, nullptr) != 0) {
    std::fprintf(stderr, "cannot register the server\n");
    std::exit(1);
  }
  RegSetValueExW(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(hkey);
}

void CoCreateInstanceWarm(benchmark::State& state) {
  for (auto _ : state) {
    ITestCounter* counter = nullptr;
    CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                     reinterpret_cast<void**>(&counter));
    benchmark::DoNotOptimize(counter);
    counter->Release();
  }
}

void FactoryCreateInstance(benchmark::State& state) {
  IClassFactory* factory = nullptr;
  CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                   reinterpret_cast<void**>(&factory));
  for (auto _ : state) {
    ITestCounter* counter = nullptr;
    factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter));
    benchmark::DoNotOptimize(counter);
    counter->Release();
  }
  factory->Release();
}

BENCHMARK(FactoryCreateInstance)->Name("baseline/IClassFactory::CreateInstance");
BENCHMARK(CoCreateInstanceWarm)->Name("CoCreateInstance/loaded class");

}  // namespace

int main(int argc, char** argv) {
  // A registry of its own, removed at the end.
  char pattern[] = "/tmp/cocreate-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  ::setenv("QCOMPAT_ROOT", pattern, 1);
  Register(COCREATE_BENCH_SERVER);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IUnknown* first = nullptr;  // loads the server and fills the class table
  if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&first)))) {
    std::fprintf(stderr, "cannot create the test class\n");
    return 1;
  }
  first->Release();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  std::filesystem::remove_all(pattern);
  return 0;
}
