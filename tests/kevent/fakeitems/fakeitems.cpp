// Stand-ins for the items library, serving its item and enumeration classes, for the dispatcher
// tests to register in their state roots. Built two ways:
//   FAKEITEMS_BARE  objects that answer IUnknown alone: creating them succeeds, asking them for
//                   their interfaces does not
//   otherwise       an echo library: an item whose XML text is whatever it was loaded from (text
//                   not starting with "<" is refused with E_INVALIDARG), and an enumeration that
//                   appends; the other members do nothing
#include <atomic>
#include <initializer_list>
#include <vector>

#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qcompat/kernel/library.h"
#include "test_object.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_objects{0};

// Counts the library's objects while they live, for DllCanUnloadNow.
class ObjectCount {
 public:
  ObjectCount() { ++g_objects; }
  ~ObjectCount() { --g_objects; }
  ObjectCount(const ObjectCount&) = delete;
  ObjectCount& operator=(const ObjectCount&) = delete;
};

// QueryInterface over a list of identifiers, each answered with the object's one table.
template <class Interface>
HRESULT Answer(Interface* pThis, REFIID riid, void** ppvObject, std::initializer_list<const IID*> answered) {
  *ppvObject = nullptr;
  for (const IID* piid : answered) {
    if (riid == *piid) {
      *ppvObject = pThis;
      pThis->AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

class Bare final : public keventtest::TestObject<Bare, IUnknown> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    return Answer<IUnknown>(this, riid, ppvObject, {&IID_IUnknown});
  }

 private:
  const ObjectCount m_count;
};

class EchoItem final : public keventtest::TestObject<EchoItem, keventtest::ItemWithoutValues<IKItem>> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    return Answer<IKItem>(this, riid, ppvObject, {&IID_IUnknown, &IID_IDispatch, &IID_IKObject, &IID_IKItem});
  }
  STDMETHODIMP ToString(VARIANT, BSTR* pbstrText) override {
    CComBSTR text(OLESTR("echo "));
    text.Append(m_xml);
    *pbstrText = text.Detach();
    return S_OK;
  }
  STDMETHODIMP SaveToXML(BSTR* pbstrXML) override { return m_xml.CopyTo(pbstrXML); }
  STDMETHODIMP LoadFromXML(BSTR bstrXML) override {
    if (!bstrXML || bstrXML[0] != OLESTR('<')) return E_INVALIDARG;
    m_xml = bstrXML;
    return S_OK;
  }
  // A producer's way of making an item: accepted, and left out of the echo.
  STDMETHODIMP put_TypeName(BSTR) override { return S_OK; }
  STDMETHODIMP put_Value(BSTR, VARIANT) override { return S_OK; }

 private:
  const ObjectCount m_count;
  CComBSTR m_xml{OLESTR("<echo/>")};
};

class EchoEnum final : public keventtest::TestObject<EchoEnum, keventtest::WithoutTypeInfo<IKEnum>> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    return Answer<IKEnum>(this, riid, ppvObject, {&IID_IUnknown, &IID_IDispatch, &IID_IKObject, &IID_IKEnum});
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ToString(VARIANT, BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SaveToXML(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP LoadFromXML(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(LONG* pnCount) override {
    *pnCount = static_cast<LONG>(m_items.size());
    return S_OK;
  }
  STDMETHODIMP get_Item(LONG nIndex, VARIANT* pvarItem) override {
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_items.size()) return DISP_E_BADINDEX;
    return VariantCopy(pvarItem, &m_items[static_cast<size_t>(nIndex)]);
  }
  STDMETHODIMP Remove(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP Add(VARIANT varItem, VARIANT varBefore) override {
    if (varBefore.vt != VT_ERROR || varBefore.scode != DISP_E_PARAMNOTFOUND) return E_INVALIDARG;
    m_items.emplace_back(varItem);
    return S_OK;
  }
  STDMETHODIMP get__NewEnum(IUnknown** ppEnum) override {
    *ppEnum = nullptr;
    return E_NOTIMPL;
  }

 private:
  const ObjectCount m_count;
  std::vector<CComVariant> m_items;
};

class Factory final : public IClassFactory {
 public:
  explicit Factory(bool bItem) : m_bItem(bItem) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppvObject = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
#ifdef FAKEITEMS_BARE
    IUnknown* object = new Bare;
#else
    IUnknown* object = m_bItem ? static_cast<IUnknown*>(new EchoItem) : static_cast<IUnknown*>(new EchoEnum);
#endif
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  [[maybe_unused]] const bool m_bItem;  // the bare build answers neither interface
};

Factory g_itemFactory(true);
Factory g_enumFactory(false);

}  // namespace

SERVER_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

SERVER_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  *ppv = nullptr;
  if (rclsid == CLSID_KItem) return g_itemFactory.QueryInterface(riid, ppv);
  if (rclsid == CLSID_KEnum) return g_enumFactory.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

SERVER_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
