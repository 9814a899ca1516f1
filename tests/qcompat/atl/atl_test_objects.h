// Test classes of the class framework, served by the test program's own module object: a counting
// class with several interfaces, a class whose FinalConstruct can be made to fail, a class that
// must not be aggregated, and a hand-written outer object for aggregation.
#pragma once

#include <atomic>

#include "qcompat/atl/atl.h"

struct ITestA : public IUnknown {
  STDMETHOD(GetA)(LONG* pn) PURE;
};
struct ITestB : public IUnknown {
  STDMETHOD(GetB)(LONG* pn) PURE;
};
struct ITestDualA : public IDispatch {
  STDMETHOD(GetDualA)(LONG* pn) PURE;
};
struct ITestDualB : public IDispatch {
  STDMETHOD(GetDualB)(LONG* pn) PURE;
};
struct ITestNever : public IUnknown {};
inline constexpr IID IID_ITestA = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-00000000000a");
inline constexpr IID IID_ITestB = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-00000000000b");
inline constexpr IID IID_ITestDualA = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000da");
inline constexpr IID IID_ITestDualB = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000db");
inline constexpr IID IID_ITestNever = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000ff");
QCOMPAT_UUIDOF(ITestA, IID_ITestA);
QCOMPAT_UUIDOF(ITestB, IID_ITestB);
QCOMPAT_UUIDOF(ITestDualA, IID_ITestDualA);
QCOMPAT_UUIDOF(ITestDualB, IID_ITestDualB);
QCOMPAT_UUIDOF(ITestNever, IID_ITestNever);

// An IID that the map gives to ITestB as well, through COM_INTERFACE_ENTRY_IID.
inline constexpr IID IID_ITestBAlias = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000bb");
inline constexpr CLSID CLSID_Counted = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000c1");
inline constexpr CLSID CLSID_Lonely = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000c2");

// What happened to the counting objects since the last Reset.
struct Counters {
  std::atomic<int> constructed{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> finalConstructed{0};
  std::atomic<int> finalReleased{0};
  // FinalConstruct's answer.
  std::atomic<HRESULT> finalConstructResult{S_OK};
  // FinalConstruct takes a reference to the object and drops it again.
  std::atomic<bool> touchSelfInFinalConstruct{false};
  void Reset() {
    constructed = destroyed = finalConstructed = finalReleased = 0;
    finalConstructResult = S_OK;
    touchSelfInFinalConstruct = false;
  }
};
inline Counters g_counters;

class ATL_NO_VTABLE CCounted : public CComObjectRootEx<CComMultiThreadModel>,
                               public CComCoClass<CCounted, &CLSID_Counted>,
                               public ITestA,
                               public ITestB,
                               public ITestDualA,
                               public ITestDualB,
                               public ISupportErrorInfoImpl<&IID_ITestA> {
 public:
  CCounted() { ++g_counters.constructed; }
  ~CCounted() { ++g_counters.destroyed; }

  DECLARE_NO_REGISTRY()
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_COM_MAP(CCounted)
  COM_INTERFACE_ENTRY(ITestA)
  COM_INTERFACE_ENTRY(ITestB)
  COM_INTERFACE_ENTRY_IID(IID_ITestBAlias, ITestB)
  COM_INTERFACE_ENTRY(ITestDualA)
  COM_INTERFACE_ENTRY(ITestDualB)
  COM_INTERFACE_ENTRY2(IDispatch, ITestDualA)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    ++g_counters.finalConstructed;
    if (g_counters.touchSelfInFinalConstruct) {
      ITestB* b = nullptr;
      if (SUCCEEDED(QueryInterface(__uuidof(ITestB), reinterpret_cast<void**>(&b)))) b->Release();
    }
    return g_counters.finalConstructResult;
  }
  void FinalRelease() { ++g_counters.finalReleased; }

  STDMETHOD(GetA)(LONG* pn) override { return Answer(pn, 1); }
  STDMETHOD(GetB)(LONG* pn) override { return Answer(pn, 2); }
  STDMETHOD(GetDualA)(LONG* pn) override { return Answer(pn, 3); }
  STDMETHOD(GetDualB)(LONG* pn) override { return Answer(pn, 4); }
  STDMETHOD(GetTypeInfoCount)(UINT* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  static HRESULT Answer(LONG* pn, LONG n) {
    if (!pn) return E_POINTER;
    *pn = n;
    return S_OK;
  }
};

class ATL_NO_VTABLE CLonely : public CComObjectRootEx<CComSingleThreadModel>,
                              public CComCoClass<CLonely, &CLSID_Lonely>,
                              public ITestA {
 public:
  DECLARE_NO_REGISTRY()
  DECLARE_NOT_AGGREGATABLE(CLonely)

  BEGIN_COM_MAP(CLonely)
  COM_INTERFACE_ENTRY(ITestA)
  END_COM_MAP()

  STDMETHOD(GetA)(LONG* pn) override {
    if (!pn) return E_POINTER;
    *pn = 10;
    return S_OK;
  }
};

inline constexpr CLSID CLSID_Poly = qcompat::GuidFromLiteral("8a4e3c10-0000-4a00-8000-0000000000c3");

// Created plain or aggregated by the same creator.
class ATL_NO_VTABLE CPoly : public CComObjectRootEx<CComMultiThreadModel>,
                            public CComCoClass<CPoly, &CLSID_Poly>,
                            public ITestA {
 public:
  CPoly() { ++g_counters.constructed; }
  ~CPoly() { ++g_counters.destroyed; }
  DECLARE_NO_REGISTRY()
  DECLARE_POLY_AGGREGATABLE(CPoly)

  BEGIN_COM_MAP(CPoly)
  COM_INTERFACE_ENTRY(ITestA)
  END_COM_MAP()

  STDMETHOD(GetA)(LONG* pn) override {
    if (!pn) return E_POINTER;
    *pn = 20;
    return S_OK;
  }
};

// A framework object that aggregates a CCounted and hands out its ITestB through its own map.
class ATL_NO_VTABLE CAggregator : public CComObjectRootEx<CComMultiThreadModel>, public ITestA {
 public:
  DECLARE_GET_CONTROLLING_UNKNOWN()
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_COM_MAP(CAggregator)
  COM_INTERFACE_ENTRY(ITestA)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_ITestB, m_pInner)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    return CCounted::_CreatorClass::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                   reinterpret_cast<void**>(&m_pInner));
  }
  void FinalRelease() { m_pInner.Release(); }

  STDMETHOD(GetA)(LONG* pn) override {
    if (!pn) return E_POINTER;
    *pn = 30;
    return S_OK;
  }

  CComPtr<IUnknown> m_pInner;
};

// An outer object that aggregates whatever inner unknown it is given and answers ITestA from it.
class COuter : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(ITestA)) && inner) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }

  int refs = 1;
  IUnknown* inner = nullptr;
};

class CAtlTestModule : public CAtlDllModuleT<CAtlTestModule> {};
inline CAtlTestModule _AtlModule;

OBJECT_ENTRY_AUTO(CLSID_Counted, CCounted)
OBJECT_ENTRY_AUTO(CLSID_Lonely, CLonely)
OBJECT_ENTRY_AUTO(CLSID_Poly, CPoly)
