// CQXmlNode::Load of a ~100 KiB error stack (the XML form of a CQException with many entries),
// beside a plain scan of the same characters (counting "<"), the floor any parser stands on.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qxmlnode.h"

namespace {

const CQWString& Document() {
  static const CQWString xml = [] {
    CQException e(_T("Access denied <while> opening & reading."), -2147024891,
                  _T("qplatform\\qlib\\qutilitylib\\qfile"), 88, _T("CQFile::Open"));
    e.AddValue(_T("Filename"), _T("C:\\ProgramData\\Quorin\\K Platform\\log.txt"));
    CQWString text;
    for (int line = 1; text.size() * sizeof(WCHAR) < 100 * 1024; ++line) {
      e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE,
                 _T("qplatform\\qlib\\qutilitylib\\qfileutilities"), line,
                 _T("CQFileUtilities::WriteTextFile"));
      e.GetXML(text);
    }
    return text;
  }();
  return xml;
}

void Load(benchmark::State& state) {
  const CQWString& xml = Document();
  for (auto _ : state) {
    CQXmlNode root;
    CQXmlParseInfo info;
    benchmark::DoNotOptimize(root.Load(xml.c_str(), xml.size(), &info));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size() * sizeof(WCHAR)));
  state.counters["doc_KiB"] = static_cast<double>(xml.size() * sizeof(WCHAR)) / 1024.0;
}
BENCHMARK(Load);

void BaselineScan(benchmark::State& state) {
  const CQWString& xml = Document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::count(xml.begin(), xml.end(), _T('<')));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size() * sizeof(WCHAR)));
}
BENCHMARK(BaselineScan);

}  // namespace

BENCHMARK_MAIN();
