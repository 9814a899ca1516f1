// An object with the items library's item interface, written for the tests that need an item
// event but not the library itself: it answers IKItem (unless told not to), gives a fixed XML
// text and text form, and can be told to fail them. Only the three members the dispatcher calls
// do anything.
#pragma once

#include <atomic>

#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomptr.h"

namespace keventtest {

struct ItemOptions {
  bool bAnswersItem = true;
  HRESULT hrSaveToXML = S_OK;
  HRESULT hrToString = S_OK;
};

class TestItem final : public IKItem {
 public:
  using Options = ItemOptions;

  static CQComPtr<TestItem> Create(LPCWSTR pszXML, LPCWSTR pszText, Options options = {}) {
    return CQComPtr<TestItem>::Attach(new TestItem(pszXML, pszText, options));
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    const bool bItem = InlineIsEqualGUID(riid, IID_IKItem) || InlineIsEqualGUID(riid, IID_IKObject);
    if (!InlineIsEqualGUID(riid, IID_IUnknown) && !InlineIsEqualGUID(riid, IID_IDispatch) &&
        !(bItem && m_options.bAnswersItem)) {
      return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IKItem*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG nLeft = --m_nRefs;
    if (nLeft == 0) delete this;
    return nLeft;
  }
  ULONG Refs() const { return m_nRefs.load(); }

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHODIMP ToString(VARIANT varFormat, BSTR* pbstrText) override {
    m_nLastFormatScode = varFormat.vt == VT_ERROR ? varFormat.scode : S_OK;
    if (FAILED(m_options.hrToString)) return m_options.hrToString;
    *pbstrText = m_text.Copy();
    return S_OK;
  }
  STDMETHODIMP SaveToXML(BSTR* pbstrXML) override {
    if (FAILED(m_options.hrSaveToXML)) return m_options.hrSaveToXML;
    *pbstrXML = m_xml.Copy();
    return S_OK;
  }
  STDMETHODIMP LoadFromXML(BSTR bstrXML) override {
    m_xml = bstrXML;
    return S_OK;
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

  // The format argument ToString was last given, as the scode of a VT_ERROR.
  HRESULT LastFormatScode() const { return m_nLastFormatScode.load(); }

 private:
  TestItem(LPCWSTR pszXML, LPCWSTR pszText, Options options) : m_options(options), m_xml(pszXML), m_text(pszText) {}
  ~TestItem() = default;
  TestItem(const TestItem&) = delete;
  TestItem& operator=(const TestItem&) = delete;

  const Options m_options;
  std::atomic<ULONG> m_nRefs{1};
  std::atomic<HRESULT> m_nLastFormatScode{S_OK};
  CComBSTR m_xml;
  const CComBSTR m_text;
};

}  // namespace keventtest
