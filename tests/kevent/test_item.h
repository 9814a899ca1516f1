// An object with the items library's item interface, written for the tests that need an item
// event but not the library itself: it answers IKItem (unless told not to), gives a fixed XML
// text and text form, and can be told to fail them. Only the three members the dispatcher calls
// do anything.
#pragma once

#include <atomic>

#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "test_object.h"

namespace keventtest {

struct ItemOptions {
  bool bAnswersItem = true;
  HRESULT hrSaveToXML = S_OK;
  HRESULT hrToString = S_OK;
};

class TestItem final : public TestObject<TestItem, ItemWithoutValues<IKItem>> {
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

  // The format argument ToString was last given, as the scode of a VT_ERROR.
  HRESULT LastFormatScode() const { return m_nLastFormatScode.load(); }

 private:
  TestItem(LPCWSTR pszXML, LPCWSTR pszText, Options options) : m_options(options), m_xml(pszXML), m_text(pszText) {}

  const Options m_options;
  std::atomic<HRESULT> m_nLastFormatScode{S_OK};
  CComBSTR m_xml;
  const CComBSTR m_text;
};

}  // namespace keventtest
