// The class framework inside one program: interface maps, counts and destruction, FinalConstruct,
// aggregation, the cached class factory and the module's lock count.
#include <gtest/gtest.h>

#include <vector>

#include "atl_test_objects.h"
#include "support/temp_state.h"

namespace {

// Error() looks up the class's ProgID in the registry: a state root of its own.
class AtlObject : public testsupport::StateTest {
 protected:
  void SetUp() override {
    g_counters.Reset();
    ASSERT_EQ(_AtlModule.GetLockCount(), 0);
  }
  void TearDown() override {
    // Every test gives back what it took: no live object, no lock, no held class object.
    EXPECT_EQ(g_counters.constructed.load(), g_counters.destroyed.load());
    EXPECT_EQ(_AtlModule.GetLockCount(), 0);
  }

  // A new CCounted through its creator, as its class object makes them.
  static CComPtr<IUnknown> NewCounted() {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(CCounted::_CreatorClass::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    return unk;
  }
};

void* QI(IUnknown* unk, REFIID iid, HRESULT expected = S_OK) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(unk->QueryInterface(iid, &p), expected);
  if (FAILED(expected)) {
    EXPECT_EQ(p, nullptr);
  }
  if (p && SUCCEEDED(expected)) static_cast<IUnknown*>(p)->Release();
  return p;
}

TEST_F(AtlObject, InterfaceMapAnswersEveryEntryWithItsBase) {
  CComObject<CCounted>* raw = nullptr;
  ASSERT_EQ(CComObject<CCounted>::CreateInstance(&raw), S_OK);
  CComPtr<IUnknown> unk(static_cast<ITestA*>(raw));
  CCounted* object = raw;
  struct Case {
    const IID* iid;
    void* expected;
  };
  const std::vector<Case> cases = {
      {&IID_ITestA, static_cast<ITestA*>(object)},
      {&IID_ITestB, static_cast<ITestB*>(object)},
      {&IID_ITestBAlias, static_cast<ITestB*>(object)},
      {&IID_ITestDualA, static_cast<ITestDualA*>(object)},
      {&IID_ITestDualB, static_cast<ITestDualB*>(object)},
      {&IID_IDispatch, static_cast<IDispatch*>(static_cast<ITestDualA*>(object))},
      {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(object)},
  };
  for (const Case& c : cases) EXPECT_EQ(QI(unk, *c.iid), c.expected);
  QI(unk, IID_ITestNever, E_NOINTERFACE);
  QI(unk, IID_IClassFactory, E_NOINTERFACE);
  EXPECT_EQ(unk->QueryInterface(IID_ITestA, nullptr), E_POINTER);
}

TEST_F(AtlObject, IUnknownIsTheSameFromEveryInterface) {
  CComPtr<IUnknown> unk = NewCounted();
  void* identity = QI(unk, IID_IUnknown);
  EXPECT_EQ(identity, static_cast<IUnknown*>(unk));
  for (const IID* iid : {&IID_ITestA, &IID_ITestB, &IID_ITestDualB, &IID_IDispatch, &IID_ISupportErrorInfo}) {
    CComPtr<IUnknown> itf;
    ASSERT_EQ(unk->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
    EXPECT_EQ(QI(itf, IID_IUnknown), identity);
  }
}

TEST_F(AtlObject, LastReleaseDestroysOnceAndFinalReleaseRunsOnce) {
  CComObject<CCounted>* raw = nullptr;
  ASSERT_EQ(CComObject<CCounted>::CreateInstance(&raw), S_OK);
  EXPECT_EQ(raw->AddRef(), 1u);  // CreateInstance hands it out with count 0
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(g_counters.destroyed.load(), 0);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(g_counters.destroyed.load(), 1);
  EXPECT_EQ(g_counters.finalReleased.load(), 1);
  EXPECT_EQ(g_counters.finalConstructed.load(), 1);
}

TEST_F(AtlObject, ModuleLockCountFollowsLiveObjects) {
  {
    CComPtr<IUnknown> a = NewCounted();
    CComPtr<IUnknown> b = NewCounted();
    EXPECT_EQ(_AtlModule.GetLockCount(), 2);
    EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
}

TEST_F(AtlObject, FailingFinalConstructFailsCreationWithoutLeak) {
  for (const HRESULT failure : {E_OUTOFMEMORY, E_ACCESSDENIED, E_UNEXPECTED}) {
    g_counters.Reset();
    g_counters.finalConstructResult = failure;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CCounted::_CreatorClass::CreateInstance(nullptr, IID_ITestA, &p), failure);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_counters.constructed.load(), 1);
    EXPECT_EQ(g_counters.destroyed.load(), 1);
    EXPECT_EQ(_AtlModule.GetLockCount(), 0);

    CComObject<CCounted>* raw = reinterpret_cast<CComObject<CCounted>*>(1);
    EXPECT_EQ(CComObject<CCounted>::CreateInstance(&raw), failure);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(g_counters.destroyed.load(), 2);
  }
}

TEST_F(AtlObject, ProtectedFinalConstructMayTakeAndDropReferences) {
  g_counters.touchSelfInFinalConstruct = true;
  CComPtr<IUnknown> unk = NewCounted();
  ASSERT_TRUE(unk);
  EXPECT_EQ(g_counters.destroyed.load(), 0);
  EXPECT_EQ(unk.p->AddRef(), 2u);  // back to one reference after FinalConstruct, plus this one
  unk.p->Release();
}

TEST_F(AtlObject, CreationAsksForTheRequestedInterface) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CCounted::_CreatorClass::CreateInstance(nullptr, IID_ITestNever, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CCounted::_CreatorClass::CreateInstance(nullptr, IID_ITestA, nullptr), E_POINTER);
  CComPtr<ITestB> b;
  ASSERT_EQ(CCounted::CreateInstance(&b), S_OK);
  LONG n = 0;
  EXPECT_EQ(b->GetB(&n), S_OK);
  EXPECT_EQ(n, 2);
}

class Aggregation : public AtlObject {
 protected:
  // The inner unknown of a CCounted aggregated into outer_.
  IUnknown* NewInner() {
    IUnknown* inner = nullptr;
    EXPECT_EQ(CCounted::_CreatorClass::CreateInstance(static_cast<IUnknown*>(&outer_), IID_IUnknown,
                                                      reinterpret_cast<void**>(&inner)),
              S_OK);
    outer_.inner = inner;
    return inner;
  }
  COuter outer_;
};

TEST_F(Aggregation, InterfacesOfTheInnerObjectCountOnTheOuterObject) {
  IUnknown* inner = NewInner();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(outer_.refs, 1);
  ITestA* a = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ITestA, reinterpret_cast<void**>(&a)), S_OK);
  EXPECT_EQ(outer_.refs, 2);  // the interface's AddRef went to the outer unknown
  LONG n = 0;
  EXPECT_EQ(a->GetA(&n), S_OK);
  EXPECT_EQ(n, 1);
  // IUnknown asked of an inner interface is the outer object: the aggregate has one identity.
  IUnknown* identity = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer_));
  identity->Release();
  a->Release();
  EXPECT_EQ(outer_.refs, 1);
  EXPECT_EQ(g_counters.destroyed.load(), 0);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  // Only the inner unknown's own count ends the inner object.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(g_counters.destroyed.load(), 1);
}

TEST_F(Aggregation, InnerUnknownAnswersItselfAndTheMap) {
  IUnknown* inner = NewInner();
  ASSERT_NE(inner, nullptr);
  IUnknown* again = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, inner);
  again->Release();
  // Through the outer object, an interface it delegates.
  ITestA* a = nullptr;
  ASSERT_EQ(outer_.QueryInterface(IID_ITestA, reinterpret_cast<void**>(&a)), S_OK);
  a->Release();
  void* none = nullptr;
  EXPECT_EQ(inner->QueryInterface(IID_ITestNever, &none), E_NOINTERFACE);
  inner->Release();
}

TEST_F(Aggregation, ClassFactoryRefusesAnOuterWithAnotherInterface) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer_, IID_ITestA, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(factory->CreateInstance(&outer_, IID_IUnknown, nullptr), E_POINTER);
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer_, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  inner->Release();

  CComPtr<IClassFactory> lonely;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Lonely, IID_IClassFactory, reinterpret_cast<void**>(&lonely)), S_OK);
  EXPECT_EQ(lonely->CreateInstance(&outer_, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  CComPtr<ITestA> plain;
  EXPECT_EQ(lonely->CreateInstance(nullptr, IID_ITestA, reinterpret_cast<void**>(&plain)), S_OK);
  EXPECT_EQ(outer_.refs, 1);
}

TEST_F(Aggregation, MapEntryDelegatesToTheAggregatedObject) {
  CComObject<CAggregator>* raw = nullptr;
  ASSERT_EQ(CComObject<CAggregator>::CreateInstance(&raw), S_OK);
  CComPtr<ITestA> outer(raw);
  EXPECT_EQ(g_counters.constructed.load(), 1);  // the inner CCounted
  CComQIPtr<ITestB> b(outer);
  ASSERT_TRUE(b);
  LONG n = 0;
  EXPECT_EQ(b->GetB(&n), S_OK);
  EXPECT_EQ(n, 2);
  // The inner interface's identity is the outer object's.
  EXPECT_EQ(QI(b, IID_IUnknown), QI(outer, IID_IUnknown));
  CComQIPtr<ITestDualA> notMapped(outer);  // the inner has it, but the outer's map does not say so
  EXPECT_FALSE(notMapped);
  b.Release();
  outer.Release();
  EXPECT_EQ(g_counters.destroyed.load(), 1);
}

TEST_F(Aggregation, PolyObjectServesBothWays) {
  CComPtr<ITestA> plain;
  ASSERT_EQ(CPoly::_CreatorClass::CreateInstance(nullptr, IID_ITestA, reinterpret_cast<void**>(&plain)), S_OK);
  LONG n = 0;
  EXPECT_EQ(plain->GetA(&n), S_OK);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(QI(plain, IID_IUnknown), QI(plain, IID_IUnknown));
  plain.Release();
  EXPECT_EQ(g_counters.destroyed.load(), 1);

  IUnknown* inner = nullptr;
  ASSERT_EQ(CPoly::_CreatorClass::CreateInstance(&outer_, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  outer_.inner = inner;
  ITestA* a = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ITestA, reinterpret_cast<void**>(&a)), S_OK);
  EXPECT_EQ(outer_.refs, 2);
  a->Release();
  inner->Release();
  EXPECT_EQ(g_counters.destroyed.load(), 2);
}

class ClassObject : public AtlObject {};

TEST_F(ClassObject, IsCreatedOnceAndCached) {
  IClassFactory* first = nullptr;
  IClassFactory* second = nullptr;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(first), static_cast<IUnknown*>(second));
  second->Release();
  first->Release();
  // Released by every client, it stays in the map for the next one.
  IClassFactory* third = nullptr;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&third)), S_OK);
  EXPECT_EQ(third, first);
  third->Release();
}

TEST_F(ClassObject, LocksTheModuleOnlyWhileHeldOutsideTheMap) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Count 2 (the map's and this one): one module lock.
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);  // 2 -> 3 takes no second lock
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->Release(), 1u);  // 2 -> 1: the lock goes
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, LockServerCountsUntilBalanced) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Release();
  EXPECT_EQ(_AtlModule.GetLockCount(), 2);
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Release();
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  CComPtr<ITestA> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestA, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(_AtlModule.GetLockCount(), 2);
  factory.Release();
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_FALSE);  // the object alone holds the module
  object.Release();
  EXPECT_EQ(_AtlModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, UnknownClassesAndBadArguments) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(_AtlModule.DllGetClassObject(IID_ITestA, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(_AtlModule.DllGetClassObject(CLSID_NULL, IID_IUnknown, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(_AtlModule.DllGetClassObject(CLSID_Counted, IID_ITestA, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(AtlObject, ErrorSetsTheThreadsErrorInformation) {
  EXPECT_EQ(CCounted::Error(u"went wrong", IID_ITestA), DISP_E_EXCEPTION);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR description;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_TRUE(description == u"went wrong");
  GUID guid{};
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, IID_ITestA);
  EXPECT_EQ(CCounted::Error(u"another", IID_ITestB, E_ACCESSDENIED), E_ACCESSDENIED);
  info.Release();
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
}

TEST_F(AtlObject, SupportErrorInfoNamesItsOneInterface) {
  CComQIPtr<ISupportErrorInfo> support(NewCounted());
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestA), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITestB), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(AtlObject, SmartPointersKeepTheCountBalanced) {
  CComPtr<IUnknown> unk = NewCounted();
  {
    CComQIPtr<ITestB> b(unk);
    ASSERT_TRUE(b);
    CComPtr<ITestB> copy = b;
    CComPtr<ITestB> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_TRUE(moved.IsEqualObject(unk));
    CComQIPtr<ITestNever> none(unk);
    EXPECT_FALSE(none);
    ITestB* raw = nullptr;
    EXPECT_EQ(moved.CopyTo(&raw), S_OK);
    raw->Release();
  }
  EXPECT_EQ(unk.p->AddRef(), 2u);
  unk.p->Release();
  unk.Release();
  EXPECT_EQ(g_counters.destroyed.load(), 1);
}

// What the framework's comments require of a class, checked in a checked build.
TEST(AtlObjectDeathTest, ReleasingAReferenceNobodyHoldsStops) {
  if (!QCOMPAT_CHECKED_BUILD) GTEST_SKIP() << "a release build checks nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ATL::CComObjectRootEx<ATL::CComSingleThreadModel> root;
  root.InternalAddRef();
  EXPECT_EQ(root.InternalRelease(), 0u);
  EXPECT_DEATH(root.InternalRelease(), "assertion failed: static_cast<LONG>\\(l\\) >= 0");
}

TEST(AtlObjectDeathTest, MapWhoseFirstEntryIsNoPlainInterfaceStopsTheIdentityQuery) {
  if (!QCOMPAT_CHECKED_BUILD) GTEST_SKIP() << "a release build checks nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Delegating {
    static HRESULT WINAPI Answer(void*, REFIID, void** ppv, DWORD_PTR) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
  };
  const ATL::_ATL_INTMAP_ENTRY entries[] = {{&IID_IDispatch, 0, &Delegating::Answer}, {nullptr, 0, nullptr}};
  int object = 0;
  void* pv = nullptr;
  EXPECT_DEATH(ATL::AtlInternalQueryInterface(&object, entries, IID_IUnknown, &pv),
               "assertion failed: pEntries->pFunc == _ATL_SIMPLEMAPENTRY");
}

}  // namespace
