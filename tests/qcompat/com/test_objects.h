// COM test doubles that count their references and answer as the test sets them up. They live on
// the test's stack: the count starts at 1 (the test's own reference) and never deletes the object,
// so a test can check that the code under test released exactly what it took.
#pragma once

#include <atomic>

#include "qcompat/com/com.h"

namespace comtest {

// An automation object whose default member (DISPID_VALUE) answers with `value`, and which may
// report errors for one interface through ISupportErrorInfo.
class CountingDispatch : public IDispatch, public ISupportErrorInfo {
 public:
  CountingDispatch() { VariantInit(&value); }
  ~CountingDispatch() { VariantClear(&value); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppvObject = static_cast<IDispatch*>(this);
    } else if (riid == IID_ISupportErrorInfo && reports_errors) {
      *ppvObject = static_cast<ISupportErrorInfo*>(this);
    } else {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO*, UINT*) override {
    ++invocations;
    last_dispid = dispIdMember;
    last_flags = wFlags;
    last_arg_count = pDispParams ? pDispParams->cArgs : 0;
    if (FAILED(invoke_result)) return invoke_result;
    return pVarResult ? VariantCopy(pVarResult, &value) : S_OK;
  }

  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override { return riid == error_iid ? S_OK : S_FALSE; }

  std::atomic<long> refs{1};
  VARIANT value;
  HRESULT invoke_result = S_OK;
  int invocations = 0;
  DISPID last_dispid = DISPID_UNKNOWN;
  WORD last_flags = 0;
  UINT last_arg_count = 0;
  bool reports_errors = false;
  IID error_iid = GUID_NULL;
};

// An object with IUnknown only.
class CountingUnknown : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown) {
      *ppvObject = this;
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  std::atomic<long> refs{1};
};

// Error information with fixed answers.
class CountingErrorInfo : public IErrorInfo {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppvObject = this;
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetGUID(GUID* pGUID) override {
    *pGUID = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* out) override { return Text(u"source", out); }
  STDMETHODIMP GetDescription(BSTR* out) override { return Text(u"description", out); }
  STDMETHODIMP GetHelpFile(BSTR* out) override { return Text(nullptr, out); }
  STDMETHODIMP GetHelpContext(DWORD* out) override {
    *out = 0;
    return S_OK;
  }

  std::atomic<long> refs{1};

 private:
  static HRESULT Text(const OLECHAR* text, BSTR* out) {
    *out = SysAllocString(text);
    return S_OK;
  }
};

}  // namespace comtest
