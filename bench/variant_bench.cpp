// VARIANT coercion: VariantChangeType of a BSTR holding a number to VT_I4, beside a loop that
// reads the same digits into a LONG (the floor: no sign, blanks or overflow handling).
#include <benchmark/benchmark.h>

#include "benchreport.h"
#include "qcompat/com/com.h"

namespace {

void DigitLoop(benchmark::State& state) {
  BSTR text = SysAllocString(_T("123456"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    LONG value = 0;
    for (const WCHAR* p = text; *p; ++p) value = value * 10 + (*p - _T('0'));
    benchmark::DoNotOptimize(value);
  }
  SysFreeString(text);
}

void BstrToLong(benchmark::State& state) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(_T("123456"));
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    VariantChangeType(&result, &source, 0, VT_I4);
    benchmark::DoNotOptimize(result.lVal);
  }
  VariantClear(&source);
}

void DoubleToLong(benchmark::State& state) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_R8;
  source.dblVal = 123456.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    VARIANT result;
    VariantInit(&result);
    VariantChangeType(&result, &source, 0, VT_I4);
    benchmark::DoNotOptimize(result.lVal);
  }
}

BENCHMARK(DigitLoop)->Name("VariantChangeType/baseline: digit loop");
BENCHMARK(BstrToLong)->Name("VariantChangeType/BSTR \"123456\" to VT_I4");
BENCHMARK(DoubleToLong)->Name("VariantChangeType/VT_R8 to VT_I4");

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
