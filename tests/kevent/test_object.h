// What the tests' COM objects share: one reference count over every interface an object
// implements, the object deleted with its last reference (Refs() makes it a counting double),
// and the IDispatch members that read type information, for objects that have none and are
// called through their tables or through Invoke alone.
//
//   class CThing final : public TestObject<CThing, WithoutTypeInfo<IThing>> { ... };
#pragma once

#include <atomic>

#include "qcompat/com/com.h"

namespace keventtest {

template <class Derived, class... Interfaces>
class TestObject : public Interfaces... {
 public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG nLeft = --m_nRefs;
    if (nLeft == 0) delete static_cast<Derived*>(this);
    return nLeft;
  }
  ULONG Refs() const { return m_nRefs.load(); }

 protected:
  TestObject() = default;
  ~TestObject() = default;
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;

 private:
  std::atomic<ULONG> m_nRefs{1};
};

template <class Interface>
class WithoutTypeInfo : public Interface {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// An item's members beyond the three the event component calls, doing nothing, and no Invoke.
template <class Item>
class ItemWithoutValues : public WithoutTypeInfo<Item> {
 public:
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_TypeName(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_TypeName(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Value(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Value(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Name(LONG, BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP HasValue(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveValue(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP putref_Value(BSTR, VARIANT) override { return E_NOTIMPL; }
};

}  // namespace keventtest
