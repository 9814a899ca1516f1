// A stand-in for the items library that serves its item and enumeration classes with objects that
// answer IUnknown alone: creating them succeeds, asking them for their interfaces does not. The
// dispatcher tests register it in their state roots to reach the paths where that happens.
#include <atomic>

#include "kitems.h"
#include "qcompat/kernel/library.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_objects{0};

class Bare final : public IUnknown {
 public:
  Bare() { ++g_objects; }
  ~Bare() { --g_objects; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppvObject = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

class Factory final : public IClassFactory {
 public:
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
    Bare* object = new Bare;
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

SERVER_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

SERVER_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  *ppv = nullptr;
  if (rclsid != CLSID_KItem && rclsid != CLSID_KEnum) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

SERVER_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
