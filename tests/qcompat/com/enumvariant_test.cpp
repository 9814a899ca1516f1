// IEnumVARIANT as a client that knows only the platform's identifier and slot numbers sees it.
#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/com.h"

namespace {

// Counts 1, 2, 3 as VT_I4 values; every call records which member it reached.
class CountingEnum : public IEnumVARIANT {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = (riid == IID_IUnknown || riid == IID_IEnumVARIANT) ? this : nullptr;
    return *ppvObject ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    last = "Next";
    ULONG n = 0;
    for (; n < celt && position < 3; ++n) {
      rgVar[n].vt = VT_I4;
      rgVar[n].lVal = ++position;
    }
    if (pCeltFetched) *pCeltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    last = "Skip";
    position += static_cast<LONG>(celt);
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    last = "Reset";
    position = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumVARIANT** ppEnum) override {
    last = "Clone";
    *ppEnum = this;
    return S_OK;
  }

  LONG position = 0;
  std::string last;
};

TEST(IEnumVARIANT, HasThePlatformIdentifier) {
  OLECHAR text[40];
  StringFromGUID2(IID_IEnumVARIANT, text, 40);
  EXPECT_EQ(std::u16string(text), u"{00020404-0000-0000-C000-000000000046}");
  EXPECT_EQ(&__uuidof(IEnumVARIANT), &IID_IEnumVARIANT);
}

TEST(IEnumVARIANT, KeepsThePlatformSlotOrder) {
  CountingEnum counting;
  IEnumVARIANT* enumerator = &counting;
  void** table = *reinterpret_cast<void***>(enumerator);
  using NextFn = HRESULT (*)(void*, ULONG, VARIANT*, ULONG*);
  using SkipFn = HRESULT (*)(void*, ULONG);
  using ResetFn = HRESULT (*)(void*);
  using CloneFn = HRESULT (*)(void*, IEnumVARIANT**);

  ASSERT_EQ(reinterpret_cast<SkipFn>(table[4])(enumerator, 1), S_OK);
  EXPECT_EQ(counting.last, "Skip");
  VARIANT values[3];
  ULONG fetched = 0;
  EXPECT_EQ(reinterpret_cast<NextFn>(table[3])(enumerator, 3, values, &fetched), S_FALSE);
  EXPECT_EQ(counting.last, "Next");
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(values[0].lVal, 2);
  EXPECT_EQ(values[1].lVal, 3);
  ASSERT_EQ(reinterpret_cast<ResetFn>(table[5])(enumerator), S_OK);
  EXPECT_EQ(counting.last, "Reset");
  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(reinterpret_cast<CloneFn>(table[6])(enumerator, &clone), S_OK);
  EXPECT_EQ(counting.last, "Clone");
  EXPECT_EQ(clone, enumerator);
}

}  // namespace
