// libkevent.so through its exports: the class objects of its class table, the rules of their
// CreateInstance, when the module may be unloaded, the dispatcher's interfaces as the module
// serves them, and registration: exactly the keys and values of the three scripts with the type
// library, the same after a second run, gone again after unregistration but for the keys AppID and
// CLSID, and the thread's locale left as it was also when registration fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "kevent/dispatch_typeinfo.h"
#include "kitems.h"
#include "module_fixture.h"
#include "qcompat/atl/registry_snapshot.h"
#include "qcompat/com/resource.h"
#include "qcompat/kernel/threads.h"

namespace {

using namespace keventmoduletest;

const WCHAR kAppID[] = _T("{42015B5C-D0DE-4DA2-9F7D-BA96235FA3F0}");
const WCHAR kDispatcherClsid[] = _T("{11525a84-ed3d-4611-818b-3dacbc303a16}");
const WCHAR kInnerClsid[] = _T("{11531e22-e1a6-434a-ba50-cb29ae6e4235}");
const WCHAR kLibid[] = _T("{123759f7-0240-4e84-95b3-388cc587ab38}");

template <class I>
CQComPtr<I> ClassObject(const Module& module, REFCLSID rclsid) {
  CQComPtr<I> p;
  EXPECT_EQ(module.GetClassObject(rclsid, __uuidof(I), reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())), S_OK);
  return p;
}

template <class I>
CQComPtr<I> Query(IUnknown* pObject, REFIID riid, HRESULT* phr = nullptr) {
  CQComPtr<I> p;
  const HRESULT hr = pObject->QueryInterface(riid, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
  if (phr) *phr = hr;
  return p;
}

// An outer object for aggregation: it answers IUnknown itself and counts its references.
class CountingOuter final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!InlineIsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRefs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_nRefs; }
  ULONG Refs() const { return m_nRefs; }

 private:
  std::atomic<ULONG> m_nRefs{1};
};

// The two classes with the interface each is asked for first.
struct SClassCase {
  const char* what;
  const CLSID* pclsid;
  const IID* piid;
};

void PrintTo(const SClassCase& c, std::ostream* os) { *os << c.what; }

const SClassCase kClasses[] = {{"Dispatcher", &CLSID__KEventDispatcher, &IID__IKEventDispatcher},
                               {"InnerListener", &CLSID__KInnerEventListener, &IID__IKInnerEventListener}};

class ClassObjects : public ModuleTest, public testing::WithParamInterface<SClassCase> {};

TEST_P(ClassObjects, AreCreatedOnceAndAnswerIClassFactory) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  const CQComPtr<IClassFactory> pFirst = ClassObject<IClassFactory>(module, *GetParam().pclsid);
  const CQComPtr<IClassFactory> pSecond = ClassObject<IClassFactory>(module, *GetParam().pclsid);
  ASSERT_TRUE(pFirst);
  EXPECT_EQ(pFirst.Get(), pSecond.Get());
  EXPECT_EQ(ClassObject<IUnknown>(module, *GetParam().pclsid).Get(), static_cast<IUnknown*>(pFirst.Get()));
  // The class object is a class factory and nothing more.
  IDispatch* pDispatch = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(module.GetClassObject(*GetParam().pclsid, IID_IDispatch, reinterpret_cast<void**>(&pDispatch)),
            E_NOINTERFACE);
  EXPECT_EQ(pDispatch, nullptr);
}

TEST_P(ClassObjects, CreateAnAggregatedObjectOnlyForIUnknown) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  const CQComPtr<IClassFactory> pFactory = ClassObject<IClassFactory>(module, *GetParam().pclsid);
  ASSERT_TRUE(pFactory);
  EXPECT_EQ(pFactory->CreateInstance(nullptr, *GetParam().piid, nullptr), E_POINTER);

  CountingOuter outer;
  IUnknown* pInner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(pFactory->CreateInstance(&outer, *GetParam().piid, reinterpret_cast<void**>(&pInner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pInner, nullptr);
  ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&pInner)), S_OK);
  ASSERT_NE(pInner, nullptr);
  EXPECT_NE(pInner, static_cast<IUnknown*>(&outer)) << "the inner unknown is the object's own";
  {
    // Its interfaces are the outer object's: their references and identity are the outer one's.
    const ULONG nOuterRefs = outer.Refs();
    const CQComPtr<IUnknown> pInterface = Query<IUnknown>(pInner, *GetParam().piid);
    ASSERT_TRUE(pInterface);
    EXPECT_EQ(outer.Refs(), nOuterRefs + 1);
    EXPECT_EQ(Query<IUnknown>(pInterface.Get(), IID_IUnknown).Get(), static_cast<IUnknown*>(&outer));
  }
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "an aggregated object alive";
  EXPECT_EQ(pInner->Release(), 0u);
  EXPECT_EQ(outer.Refs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassObjects, testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.what); });

class ModuleExports : public ModuleTest {};

TEST_F(ModuleExports, CarryTheScriptsTheTypeLibraryAndTheProjectName) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  for (const WORD nScript : {101, 103, 104}) {
    EXPECT_NE(FindResourceW(module.Handle(), MAKEINTRESOURCEW(nScript), _T("REGISTRY")), nullptr) << nScript;
  }
  EXPECT_NE(FindResourceW(module.Handle(), MAKEINTRESOURCEW(1), _T("TYPELIB")), nullptr);
  WCHAR szName[16] = {};
  EXPECT_EQ(LoadStringW(module.Handle(), 100, szName, 16), 6);
  EXPECT_EQ(CQWString(szName), _T("KEvent"));
  // The library in the module is KEventLib 1.0.
  CQComPtr<ITypeLib> pLib;
  ASSERT_EQ(LoadTypeLib(Widen(ModulePath()).c_str(), pLib.ReleaseAndGetAddressOf()), S_OK);
  TLIBATTR* pAttr = nullptr;
  ASSERT_EQ(pLib->GetLibAttr(&pAttr), S_OK);
  EXPECT_TRUE(InlineIsEqualGUID(pAttr->guid, LIBID_KEventLib));
  EXPECT_EQ(pAttr->wMajorVerNum, 1);
  EXPECT_EQ(pAttr->wMinorVerNum, 0);
  pLib->ReleaseTLibAttr(pAttr);
}

TEST_F(ModuleExports, ServeNoOtherClass) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  for (const GUID* pguid :
       {&LIBID_KEventLib, &IID__IKEventDispatcher, &IID_IKEventControl, &IID__IKInnerEventListener,
        &IID__IKEventListenerXML, &DIID_IKEventListener, &CLSID_KItem, &GUID_NULL}) {
    IUnknown* p = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(module.GetClassObject(*pguid, IID_IClassFactory, reinterpret_cast<void**>(&p)),
              CLASS_E_CLASSNOTAVAILABLE)
        << testing::PrintToString(Narrow(Braced(*pguid)));
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(module.GetClassObject(CLSID__KEventDispatcher, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleExports, CanUnloadOnlyWithNoClassObjectLockOrObjectAlive) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  for (const SClassCase& c : kClasses) {
    CQComPtr<IClassFactory> pFactory = ClassObject<IClassFactory>(module, *c.pclsid);
    ASSERT_TRUE(pFactory);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << c.what << ": a class object held";
    CQComPtr<IUnknown> pObject;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, *c.piid, reinterpret_cast<void**>(pObject.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << c.what << ": an object and a server lock";
    pObject.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << c.what << ": a server lock";
    ASSERT_EQ(ClassObject<IClassFactory>(module, *c.pclsid)->LockServer(FALSE), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << c.what;
    ASSERT_EQ(ClassObject<IClassFactory>(module, *c.pclsid)->CreateInstance(
                  nullptr, *c.piid, reinterpret_cast<void**>(pObject.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << c.what << ": an object alone";
    pObject.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << c.what;
  }
}

TEST_F(ModuleExports, TheDispatcherAnswersItsInterfacesAndNotIKEventControl) {
  ASSERT_TRUE(RegisterServers());
  const CQComPtr<IUnknown> pUnknown = Create<IUnknown>(CLSID__KEventDispatcher);
  ASSERT_TRUE(pUnknown);
  for (const IID* piid : {&IID__IKEventDispatcher, &IID_IDispatch, &IID_ISupportErrorInfo}) {
    HRESULT hr = E_FAIL;
    Query<IUnknown>(pUnknown.Get(), *piid, &hr);
    EXPECT_EQ(hr, S_OK) << testing::PrintToString(Narrow(Braced(*piid)));
  }
  EXPECT_EQ(Query<IUnknown>(pUnknown.Get(), IID_IDispatch).Get(),
            Query<IUnknown>(pUnknown.Get(), IID__IKEventDispatcher).Get());
  EXPECT_EQ(Query<IUnknown>(pUnknown.Get(), IID_IUnknown).Get(),
            Query<IUnknown>(pUnknown.Get(), IID__IKEventDispatcher).Get());
  for (const IID* piid :
       {&IID_IKEventControl, &DIID_IKEventListener, &IID__IKInnerEventListener, &IID__IKEventListenerXML}) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(Query<IUnknown>(pUnknown.Get(), *piid, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE) << testing::PrintToString(Narrow(Braced(*piid)));
  }
  const CQComPtr<ISupportErrorInfo> pSupport = Query<ISupportErrorInfo>(pUnknown.Get(), IID_ISupportErrorInfo);
  EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID__IKEventDispatcher), S_OK);
  for (const IID* piid : {&IID_IDispatch, &IID_IUnknown, &IID_IKEventControl, &DIID_IKEventListener}) {
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(*piid), S_FALSE) << testing::PrintToString(Narrow(Braced(*piid)));
  }
}

TEST_F(ModuleExports, TheDispatcherDescribesItselfFromTheRegisteredTypeLibrary) {
  ASSERT_TRUE(RegisterServers());
  const CQComPtr<IDispatch> pDispatch = Create<IDispatch>(CLSID__KEventDispatcher);
  ASSERT_TRUE(pDispatch);
  keventtest::ExpectTypeInfoOf(pDispatch.Get(), IID__IKEventDispatcher);
  using Member = std::pair<LPCWSTR, DISPID>;
  for (const auto& [pszName, dispid] :
       {Member{_T("AddListener"), 1}, {_T("AddEvent"), 7}, {_T("SerializeEvents"), 11}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(pszName)};
    DISPID found = DISPID_UNKNOWN;
    EXPECT_EQ(pDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &found), S_OK);
    EXPECT_EQ(found, dispid) << Narrow(pszName);
  }
}

// --- registration ---------------------------------------------------------------------------------

using Values = std::vector<std::tuple<CQWString, DWORD, std::string>>;

// Key path below HKEY_CLASSES_ROOT -> its values, each list in name order.
atltest::Snapshot Sorted(atltest::Snapshot snapshot) {
  for (auto& [path, values] : snapshot) std::sort(values.begin(), values.end());
  return snapshot;
}

std::tuple<CQWString, DWORD, std::string> Text(const CQWString& name, const CQWString& text) {
  return {name, REG_SZ, atltest::Utf16Bytes(text)};
}

// What the three scripts write, key by key, below HKEY_CLASSES_ROOT.
atltest::Snapshot ScriptTrees(const CQWString& module) {
  atltest::Snapshot trees;
  trees[_T("AppID\\") + CQWString(kAppID)] = {Text(_T(""), _T("KEvent"))};
  trees[_T("AppID\\KEvent.DLL")] = {Text(_T("AppID"), kAppID)};
  struct SClass {
    CQWString name;
    CQWString clsid;
    CQWString threading;
    bool bProgrammable;
  };
  for (const SClass& c : {SClass{_T("_KEventDispatcher"), kDispatcherClsid, _T("Free"), true},
                          SClass{_T("_KInnerEventListener"), kInnerClsid, _T("Both"), false}}) {
    const CQWString progID = _T("KEvent.") + c.name;
    const CQWString description = c.name + _T(" Class");
    trees[progID + _T(".1")] = {Text(_T(""), description)};
    trees[progID + _T(".1\\CLSID")] = {Text(_T(""), c.clsid)};
    trees[progID] = {Text(_T(""), description)};
    trees[progID + _T("\\CLSID")] = {Text(_T(""), c.clsid)};
    trees[progID + _T("\\CurVer")] = {Text(_T(""), progID + _T(".1"))};
    const CQWString key = _T("CLSID\\") + c.clsid;
    trees[key] = {Text(_T(""), description), Text(_T("AppID"), kAppID)};
    trees[key + _T("\\ProgID")] = {Text(_T(""), progID + _T(".1"))};
    trees[key + _T("\\VersionIndependentProgID")] = {Text(_T(""), progID)};
    if (c.bProgrammable) trees[key + _T("\\Programmable")] = {};
    trees[key + _T("\\InprocServer32")] = {Text(_T(""), module), Text(_T("ThreadingModel"), c.threading)};
    trees[key + _T("\\TypeLib")] = {Text(_T(""), kLibid)};
  }
  // The keys above them, which hold nothing themselves.
  for (const WCHAR* pszParent : {_T(""), _T("AppID"), _T("CLSID")}) trees[pszParent] = {};
  return Sorted(trees);
}

// Everything below HKEY_CLASSES_ROOT but the type library's keys, which the runtime writes.
atltest::Snapshot ClassesWithoutTypeLibraries() {
  atltest::Snapshot all = Sorted(atltest::SnapshotOf(HKEY_CLASSES_ROOT, _T("")));
  std::erase_if(all, [](const auto& entry) {
    const CQWString& path = entry.first;
    return path.starts_with(_T("TypeLib")) || path.starts_with(_T("Interface"));
  });
  return all;
}

class Registration : public ModuleTest {};

TEST_F(Registration, WritesExactlyTheScriptsKeysAndRegistersTheTypeLibrary) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Register(), S_OK) << DebugOutput();
  EXPECT_EQ(ClassesWithoutTypeLibraries(), ScriptTrees(Widen(ModulePath())));
  const CQWString typeLib = _T("TypeLib\\{123759F7-0240-4E84-95B3-388CC587AB38}\\1.0");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, typeLib.c_str(), nullptr), _T("KEvent 1.0 Type Library"));
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (typeLib + _T("\\0\\win32")).c_str(), nullptr),
            Widen(ModulePath()));
}

TEST_F(Registration, TakesTheTypeLibraryFromTheFileBesideAModuleWithoutOne) {
  const std::string path = ModuleWithTypeLibBesidePath();
  const std::string tlb = path.substr(0, path.rfind('.')) + ".tlb";
  const Module module(path);
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Register(), S_OK) << DebugOutput();
  const CQWString typeLib = _T("TypeLib\\{123759F7-0240-4E84-95B3-388CC587AB38}\\1.0");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (typeLib + _T("\\0\\win32")).c_str(), nullptr), Widen(tlb));
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (_T("CLSID\\") + CQWString(kInnerClsid) + _T("\\InprocServer32")).c_str(),
                                 nullptr),
            Widen(path));
  ASSERT_EQ(module.Unregister(), S_OK);
  EXPECT_FALSE(atltest::KeyExists(HKEY_CLASSES_ROOT, typeLib.c_str()));
}

TEST_F(Registration, TwiceLeavesTheSameContentWithTheClassKeysRebuilt) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Register(), S_OK);
  const atltest::Snapshot once = atltest::SnapshotOf(HKEY_CLASSES_ROOT, _T(""));
  // A leftover below a class key goes with the rebuilt key.
  const CQWString leftover = _T("CLSID\\") + CQWString(kDispatcherClsid) + _T("\\Leftover");
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, leftover.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
  ASSERT_EQ(module.Register(), S_OK);
  EXPECT_EQ(atltest::SnapshotOf(HKEY_CLASSES_ROOT, _T("")), once);
}

TEST_F(Registration, UnregistrationRemovesWhatItWroteButTheKeysAppIDAndCLSID) {
  const Module module;
  ASSERT_TRUE(module.Loaded());
  ASSERT_EQ(module.Register(), S_OK);
  ASSERT_EQ(module.Unregister(), S_OK) << DebugOutput();
  atltest::Snapshot left;
  for (const WCHAR* pszKept : {_T(""), _T("AppID"), _T("CLSID")}) left[pszKept] = {};
  EXPECT_EQ(ClassesWithoutTypeLibraries(), left);
  EXPECT_FALSE(atltest::KeyExists(HKEY_CLASSES_ROOT, _T("TypeLib\\{123759F7-0240-4E84-95B3-388CC587AB38}")));
  EXPECT_FALSE(atltest::KeyExists(HKEY_CLASSES_ROOT, (_T("Interface\\") + Braced(IID__IKEventDispatcher)).c_str()));
}

TEST_F(Registration, LeavesTheThreadLocaleAsItWasAlsoWhenItFails) {
  // A module path of MAX_PATH characters or more fails every script run.
  std::filesystem::path deep = root().path();
  while (deep.string().size() < MAX_PATH) deep /= std::string(60, 'd');
  std::filesystem::create_directories(deep);
  const std::filesystem::path copy = deep / "libkevent.so";
  std::filesystem::copy_file(ModulePath(), copy);
  for (const std::string& path : {ModulePath(), copy.string()}) {
    const Module module(path);
    ASSERT_TRUE(module.Loaded()) << path;
    const HRESULT hrExpected = path == ModulePath() ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(SetThreadLocale(0x0407));
    EXPECT_EQ(module.Register(), hrExpected) << path;
    EXPECT_EQ(GetThreadLocale(), 0x0407u) << "after registering " << path;
    EXPECT_EQ(module.Unregister(), hrExpected) << path;
    EXPECT_EQ(GetThreadLocale(), 0x0407u) << "after unregistering " << path;
  }
  SetThreadLocale(LOCALE_USER_DEFAULT);
  EXPECT_FALSE(atltest::KeyExists(HKEY_CLASSES_ROOT, (_T("AppID\\") + CQWString(kAppID)).c_str()));
}

}  // namespace
