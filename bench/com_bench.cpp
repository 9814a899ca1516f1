// The COM runtime and type libraries: a late-bound call through IDispatch::Invoke of an object
// whose IDispatch is driven by its type library (DispInvoke), beside the same call through the
// interface's table; a name looked up through GetIDsOfNames, beside a hash table lookup of the
// folded name; and CoCreateInstance of a class already loaded, beside the class object's own
// CreateInstance.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "benchreport.h"
#include "benchstate.h"
#include "calc_object.h"
#include "qcompat/com/com.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qwstring.h"
#include "testserver/testserver.h"

namespace {

// The dispatch view of ICalculator, loaded once.
ITypeInfo* CalculatorInfo() {
  static ITypeInfo* const info = [] {
    const CQWString path(COM_BENCH_TLB, COM_BENCH_TLB + sizeof(COM_BENCH_TLB) - 1);  // an ASCII path
    ITypeLib* lib = nullptr;
    ITypeInfo* found = nullptr;
    if (FAILED(LoadTypeLib(path.c_str(), &lib)) || FAILED(lib->GetTypeInfoOfGuid(IID_ICalculator, &found))) {
      std::fprintf(stderr, "cannot load the type library\n");
      std::exit(1);
    }
    lib->Release();
    return found;
  }();
  return info;
}

// Slot 7 of ICalculator's table (after IUnknown's three and IDispatch's four), called as
// DispCallFunc calls it: through the table, so the compiler cannot inline or devirtualise it.
void DirectCall(benchmark::State& state) {
  calctest::Calculator object(CalculatorInfo());
  ICalculator* calc = &object;
  using AddSlot = HRESULT (*)(ICalculator*, LONG, LONG, LONG*);
  for (auto _ : state) {
    benchmark::DoNotOptimize(calc);
    const AddSlot add = (*reinterpret_cast<AddSlot* const*>(calc))[7];
    LONG sum = 0;
    add(calc, 2, 3, &sum);
    benchmark::DoNotOptimize(sum);
  }
}

void InvokeTwoLongs(benchmark::State& state) {
  calctest::Calculator object(CalculatorInfo());
  IDispatch* disp = &object;
  for (auto _ : state) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = args[1].vt = VT_I4;
    args[0].lVal = 3;
    args[1].lVal = 2;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    disp->Invoke(DISPID_ICalculator_Add, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.lVal);
  }
}

// What a class framework that keeps its own name table would do: fold the name, hash, compare.
void HashLookup(benchmark::State& state) {
  const std::unordered_map<CQWString, DISPID> table = {
      {_T("add"), 1}, {_T("label"), 2}, {_T("describe"), 3}, {_T("scale"), 4},
      {_T("fail"), 5}, {_T("twice"), 6}, {_T("attach"), 7}, {_T("negate"), 8}};
  LPCOLESTR name = _T("Add");
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    CQWString folded(name);
    for (WCHAR& c : folded)
      if (c >= _T('A') && c <= _T('Z')) c = static_cast<WCHAR>(c + 32);
    const auto found = table.find(folded);
    benchmark::DoNotOptimize(found->second);
  }
}

void GetIDsOfNames(benchmark::State& state) {
  calctest::Calculator object(CalculatorInfo());
  IDispatch* disp = &object;
  LPOLESTR names[] = {const_cast<LPOLESTR>(_T("Add"))};
  for (auto _ : state) {
    DISPID id = 0;
    disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    benchmark::DoNotOptimize(id);
  }
}

void RegisterTestServer() {
  WCHAR clsid[39];
  StringFromGUID2(CLSID_TestCounter, clsid, 39);
  const CQWString key = CQWString(_T("CLSID\\")) + clsid + _T("\\InprocServer32");
  const CQWString path(COM_BENCH_SERVER, COM_BENCH_SERVER + sizeof(COM_BENCH_SERVER) - 1);  // ASCII
  HKEY hkey = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hkey, nullptr) != 0) {
    std::fprintf(stderr, "cannot register the server\n");
    std::exit(1);
  }
  RegSetValueExW(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(hkey);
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

void CoCreateInstanceWarm(benchmark::State& state) {
  for (auto _ : state) {
    ITestCounter* counter = nullptr;
    CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                     reinterpret_cast<void**>(&counter));
    benchmark::DoNotOptimize(counter);
    counter->Release();
  }
}

BENCHMARK(DirectCall)->Name("Invoke/baseline: direct table call");
BENCHMARK(InvokeTwoLongs)->Name("Invoke/IDispatch::Invoke through the type library, 2 x VT_I4");
BENCHMARK(HashLookup)->Name("GetIDsOfNames/baseline: hash lookup of the folded name");
BENCHMARK(GetIDsOfNames)->Name("GetIDsOfNames/GetIDsOfNames(\"Add\")");
BENCHMARK(FactoryCreateInstance)->Name("CoCreateInstance/baseline: IClassFactory::CreateInstance");
BENCHMARK(CoCreateInstanceWarm)->Name("CoCreateInstance/CoCreateInstance, class loaded");

}  // namespace

int main(int argc, char** argv) {
  benchsupport::StateRoot root("com-bench");
  RegisterTestServer();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IUnknown* first = nullptr;  // loads the server and fills the class table
  if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&first)))) {
    std::fprintf(stderr, "cannot create the test class\n");
    return 1;
  }
  first->Release();
  const int rc = benchsupport::RunBenchmarks(argc, argv);
  CalculatorInfo()->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  return rc;
}
