// Items and enumerations called from several threads at once, as the event component's worker
// reads items that producers build: no data race, no deadlock, and every reader sees one whole
// state.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "kitems_test_support.h"
#include "support/temp_state.h"

namespace {

using namespace kitemstest;

class Threads : public testsupport::StateTest {};

// Runs body(i) on n threads that start together.
template <class Body>
void OnThreads(int n, Body body) {
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      start.arrive_and_wait();
      body(i);
      CoUninitialize();
    });
  for (std::thread& t : threads) t.join();
}

TEST_F(Threads, WritersAndReadersShareOneItem) {
  const CComPtr<IKItem> item = NewItem();
  const CComPtr<IKEnum> nested = NewEnum();
  nested->Add(CComVariant(1), Omitted());
  OnThreads(6, [&](int i) {
    const CQWString name = _T("v") + CQWString(1, static_cast<WCHAR>(_T('0') + i % 3));
    for (int round = 0; round < 150; ++round) {
      switch (i % 3) {
        case 0:
          Set(item, name.c_str(), CComVariant(round));
          item->RemoveValue(CComBSTR(name.c_str()));
          break;
        case 1:
          Set(item, name.c_str(), Object(nested));  // walks the nested objects for a cycle
          nested->Add(CComVariant(round), Omitted());
          break;
        default: {
          CComVariant value;
          EXPECT_EQ(item->get_Value(CComBSTR(_T("v1")), &value), S_OK);
          EXPECT_TRUE(value.vt == VT_EMPTY || value.vt == VT_DISPATCH);
          const CQWString xml = SaveOf(item.p);
          const CComPtr<IKItem> copy = NewItem();
          EXPECT_EQ(Load(copy.p, xml), S_OK) << "every saved state is a whole one";
          TextFormOf(item.p);
        }
      }
    }
  });
  EXPECT_EQ(Get(item, _T("v1")).vt, VT_DISPATCH);
}

// Two threads that each put one object into the other can both pass the cycle check: the writer
// then finds the cycle and fails instead of recursing without end, and nothing deadlocks.
TEST_F(Threads, ConcurrentCrossAssignmentsNeverDeadlockAndACycleIsNotWritten) {
  int nBoth = 0;
  for (int round = 0; round < 40; ++round) {
    const CComPtr<IKItem> a = NewItem();
    const CComPtr<IKItem> b = NewItem();
    HRESULT results[2] = {E_FAIL, E_FAIL};
    OnThreads(2, [&](int i) {
      IKItem* from = i ? b.p : a.p;
      IKItem* to = i ? a.p : b.p;
      results[i] = from->put_Value(CComBSTR(_T("other")), Object(to));
    });
    EXPECT_TRUE(SUCCEEDED(results[0]) || SUCCEEDED(results[1])) << "one of them goes first";
    if (SUCCEEDED(results[0]) && SUCCEEDED(results[1])) {
      ++nBoth;
      BSTR xml = nullptr;
      const HRESULT hr = a->SaveToXML(&xml);
      EXPECT_EQ(hr, E_QEXCEPTION);
      EXPECT_EQ(FailureOf(hr).nCode, KERR_CYCLE);
      EXPECT_FALSE(TextFormOf(a.p).empty());
    } else {
      EXPECT_FALSE(SaveOf(a.p).empty());
    }
    a->Clear();  // a cycle would keep both alive
    b->Clear();
  }
  RecordProperty("BothAssigned", nBoth);
}

TEST_F(Threads, OneEnumeratorHandsEachEntryToOneThread) {
  const CComPtr<IKEnum> entries = NewEnum();
  constexpr int kEntries = 400;
  for (int i = 0; i < kEntries; ++i) entries->Add(CComVariant(i), Omitted());
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(entries->get__NewEnum(&unknown), S_OK);
  CComQIPtr<IEnumVARIANT> enumerator(unknown);
  std::vector<std::vector<LONG>> seen(4);
  OnThreads(4, [&](int i) {
    for (;;) {
      VARIANT batch[3];
      ULONG fetched = 0;
      const HRESULT hr = enumerator->Next(3, batch, &fetched);
      for (ULONG k = 0; k < fetched; ++k) seen[i].push_back(batch[k].lVal);
      if (hr != S_OK) break;
    }
  });
  std::multiset<LONG> all;
  for (const auto& part : seen) all.insert(part.begin(), part.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(all.count(i), 1u) << i;
}

TEST_F(Threads, ReadersSeeOneLoadedContentOrTheOtherNeverAMixture) {
  const CComPtr<IKItem> source = NewItem();
  CQWString documents[2];
  for (int d = 0; d < 2; ++d) {
    source->Clear();
    for (int v = 0; v < 10; ++v)
      Set(source, (_T("v") + CQWString(1, static_cast<WCHAR>(_T('0') + v))).c_str(), CComVariant(d));
    documents[d] = SaveOf(source.p);
  }
  const CComPtr<IKItem> item = NewItem();
  ASSERT_EQ(Load(item.p, documents[0]), S_OK);
  std::atomic<bool> done{false};
  OnThreads(3, [&](int i) {
    if (i == 0) {
      for (int round = 0; round < 200; ++round) EXPECT_EQ(Load(item.p, documents[round % 2]), S_OK);
      done = true;
      return;
    }
    while (!done) {
      const CQWString xml = SaveOf(item.p);
      EXPECT_TRUE(xml == documents[0] || xml == documents[1]);
    }
  });
}

}  // namespace
