// A C++ implementation of the test library's ICalculator (calc.idl) whose IDispatch is driven by
// the library's type information through DispGetIDsOfNames and DispInvoke, as a class framework's
// IDispatch implementation is; and an ICounter. Both live on the test's stack and count their
// references without deleting themselves.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "calc.h"

namespace calctest {

constexpr HRESULT kFailure = static_cast<HRESULT>(0x80045D53);

class Counter : public ICounter {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid != IID_IUnknown && riid != IID_ICounter) {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    *ppvObject = static_cast<ICounter*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP Count(LONG* pnCount) override {
    *pnCount = count;
    return S_OK;
  }

  std::atomic<long> refs{1};
  LONG count = 7;
};

class Calculator final : public ICalculator {
 public:
  // info: the dispatch view of ICalculator; a reference is kept.
  explicit Calculator(ITypeInfo* info) : info_(info) { info_->AddRef(); }
  ~Calculator() {
    SysFreeString(label_);
    info_->Release();
  }
  Calculator(const Calculator&) = delete;
  Calculator& operator=(const Calculator&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_ICalculator) {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    *ppvObject = static_cast<ICalculator*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    info_->AddRef();
    *ppTInfo = info_;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    return DispGetIDsOfNames(info_, rgszNames, cNames, rgDispId);
  }
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    return DispInvoke(static_cast<ICalculator*>(this), info_, dispIdMember, wFlags, pDispParams, pVarResult,
                      pExcepInfo, puArgErr);
  }

  STDMETHODIMP Add(LONG a, LONG b, LONG* pnSum) override {
    *pnSum = a + b;
    return S_OK;
  }
  STDMETHODIMP get_Label(BSTR* pbstrLabel) override {
    *pbstrLabel = SysAllocString(label_);
    return S_OK;
  }
  STDMETHODIMP put_Label(BSTR label) override {
    SysReAllocString(&label_, label);
    return S_OK;
  }
  // "<vt of value>/<vt of extra>/<extra's scode in hex>"
  STDMETHODIMP Describe(VARIANT value, VARIANT extra, BSTR* pbstrText) override {
    char text[64];
    std::snprintf(text, sizeof text, "%u/%u/%x", value.vt, extra.vt,
                  extra.vt == VT_ERROR ? static_cast<unsigned>(extra.scode) : 0u);
    const std::string narrow = text;
    const std::u16string wide(narrow.begin(), narrow.end());
    *pbstrText = SysAllocString(wide.c_str());
    return S_OK;
  }
  STDMETHODIMP Scale(DOUBLE factor, LONG base, DOUBLE* pdResult) override {
    *pdResult = factor * base;
    return S_OK;
  }
  STDMETHODIMP Fail(BSTR why) override {
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetDescription(why);
    create->SetSource(const_cast<LPOLESTR>(u"Calc.Test"));
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    return kFailure;
  }
  STDMETHODIMP Twice(VARIANT* value) override {
    const HRESULT hr = VariantChangeType(value, value, 0, VT_I4);
    if (FAILED(hr)) return hr;
    value->lVal *= 2;
    return S_OK;
  }
  STDMETHODIMP Attach(ICounter* counter, LONG* pnCount) override {
    if (!counter) return E_POINTER;
    return counter->Count(pnCount);
  }
  STDMETHODIMP Negate(VARIANT_BOOL flag, VARIANT_BOOL* pbNegated) override {
    *pbNegated = flag ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

  std::atomic<long> refs{1};

 private:
  ITypeInfo* info_;
  BSTR label_ = nullptr;
};

}  // namespace calctest
