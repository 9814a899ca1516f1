// An in-process server for the tests: one class (an ITestCounter) behind a class object that
// counts as a module lock while anyone holds it. Built three ways: as it should be,
// TESTSERVER_INIT_FAILS (DllMain refuses the attach) and TESTSERVER_NO_ENTRY (no DllGetClassObject).
#include "testserver.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "qcompat/kernel/library.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_attaches{0};
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};  // LockServer(TRUE) and references to the class object
std::atomic<IUnknown*> g_lastOuter{nullptr};

class Counter final : public ITestCounter {
 public:
  Counter() { ++g_objects; }
  // Like the class framework's objects, the count goes before the destructor is through: the
  // yield widens that window, in which unloading the server would pull the code from under it.
  ~Counter() {
    --g_objects;
#ifndef TESTSERVER_NO_UNLOAD_WINDOW
    std::this_thread::sleep_for(std::chrono::microseconds(100));
#endif
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_ITestCounter) {
      *ppvObject = static_cast<ITestCounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Add(LONG value, LONG* total) override {
    total_ += value;
    *total = total_;
    return S_OK;
  }
  STDMETHODIMP_(LONG) Total() override { return total_; }

 private:
  std::atomic<ULONG> refs_{1};
  LONG total_ = 0;
};

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppvObject = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++g_locks); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--g_locks); }
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    *ppvObject = nullptr;
    if (pUnkOuter) {
      g_lastOuter = pUnkOuter;
      return CLASS_E_NOAGGREGATION;
    }
    if (riid == IID_TestCounterThroughCoCreate) {
      return CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, ppvObject);
    }
    Counter* counter = new Counter;
    const HRESULT hr = counter->QueryInterface(riid, ppvObject);
    counter->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL fLock) override {
    g_locks += fLock ? 1 : -1;
    return S_OK;
  }
};

#ifndef TESTSERVER_NO_ENTRY
Factory g_factory;
#endif

}  // namespace

SERVER_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD fdwReason, LPVOID) {
  if (fdwReason == DLL_PROCESS_ATTACH) ++g_attaches;
#ifdef TESTSERVER_INIT_FAILS
  return fdwReason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
#else
  return TRUE;
#endif
}

#ifndef TESTSERVER_NO_ENTRY
SERVER_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  *ppv = nullptr;
  if (rclsid != CLSID_TestCounter) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}
#endif

SERVER_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

SERVER_EXPORT int TestServerAttaches() { return g_attaches; }
SERVER_EXPORT int TestServerObjects() { return g_objects; }
SERVER_EXPORT IUnknown* TestServerLastOuter() { return g_lastOuter; }
