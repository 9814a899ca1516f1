// Saving and loading a typical item (an order: a dozen values of several kinds and three order
// lines in an enumeration) through its COM members, beside CQXmlNode's own parse of the same
// text: the floor the item's load stands on, since it parses with it and then checks and builds.
#include <benchmark/benchmark.h>

#include "benchreport.h"
#include "kenum.h"
#include "kitem.h"
#include "qlib/qutilitylib/qxmlnode.h"

namespace {

CComPtr<IKItem> NewItem() {
  CComObject<CKItem>* p = nullptr;
  CComObject<CKItem>::CreateInstance(&p);
  return CComPtr<IKItem>(p);
}

void Set(IKItem* item, LPCWSTR name, const CComVariant& value) { item->put_Value(CComBSTR(name), value); }

CComVariant Date(DATE date) {
  CComVariant v;
  v.vt = VT_DATE;
  v.date = date;
  return v;
}

CComPtr<IKItem> TypicalItem() {
  CComPtr<IKItem> order = NewItem();
  order->put_TypeName(CComBSTR(_T("Order")));
  Set(order, _T("Id"), CComVariant(4711));
  Set(order, _T("Customer"), CComVariant(_T("Ann Example & Sons")));
  Set(order, _T("Street"), CComVariant(_T("Hauptstra\u00dfe 12")));
  Set(order, _T("Created"), Date(45429.57326967592));
  Set(order, _T("Due"), Date(45436.0));
  CComVariant total;
  total.vt = VT_CY;
  total.cyVal.int64 = 1234567;
  Set(order, _T("Total"), total);
  Set(order, _T("Weight"), CComVariant(12.75));
  Set(order, _T("Paid"), CComVariant(true));
  Set(order, _T("Priority"), CComVariant(static_cast<LONGLONG>(3)));
  Set(order, _T("Notes"), CComVariant(_T("Leave at the <back> door; ring twice.\nThanks!")));
  CComObject<CKEnum>* linesObject = nullptr;
  CComObject<CKEnum>::CreateInstance(&linesObject);
  CComPtr<IKEnum> lines(linesObject);
  for (int i = 0; i < 3; ++i) {
    CComPtr<IKItem> line = NewItem();
    line->put_TypeName(CComBSTR(_T("Line")));
    Set(line, _T("Article"), CComVariant(_T("A-1000")));
    Set(line, _T("Quantity"), CComVariant(i + 1));
    Set(line, _T("Price"), CComVariant(19.99));
    lines->Add(CComVariant(static_cast<IUnknown*>(line.p)), CComVariant());
  }
  Set(order, _T("Lines"), CComVariant(static_cast<IUnknown*>(lines.p)));
  return order;
}

void SaveItem(benchmark::State& state) {
  const CComPtr<IKItem> order = TypicalItem();
  size_t nChars = 0;
  for (auto _ : state) {
    CComBSTR xml;
    order->SaveToXML(&xml);
    nChars = xml.Length();
    benchmark::DoNotOptimize(xml.m_str);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nChars * sizeof(WCHAR)));
}
BENCHMARK(SaveItem)->Name("ItemXML/SaveToXML, a typical order");

void LoadItem(benchmark::State& state) {
  CComBSTR xml;
  TypicalItem()->SaveToXML(&xml);
  const CComPtr<IKItem> target = NewItem();
  for (auto _ : state) benchmark::DoNotOptimize(target->LoadFromXML(xml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.Length() * sizeof(WCHAR)));
  state.counters["doc_chars"] = xml.Length();
}
BENCHMARK(LoadItem)->Name("ItemXML/LoadFromXML, a typical order");

void BaselineXmlParse(benchmark::State& state) {
  CComBSTR xml;
  TypicalItem()->SaveToXML(&xml);
  for (auto _ : state) {
    CQXmlNode root;
    CQXmlParseInfo info;
    benchmark::DoNotOptimize(root.Load(xml.m_str, xml.Length(), &info));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.Length() * sizeof(WCHAR)));
}
BENCHMARK(BaselineXmlParse)->Name("ItemXML/baseline: CQXmlNode::Load of the same text");

void ToStringItem(benchmark::State& state) {
  const CComPtr<IKItem> order = TypicalItem();
  VARIANT omitted;
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  for (auto _ : state) {
    CComBSTR text;
    order->ToString(omitted, &text);
    benchmark::DoNotOptimize(text.m_str);
  }
}
BENCHMARK(ToStringItem)->Name("ItemText/ToString, a typical order");

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
