// Finding, loading and caching in-process servers: CoCreateInstance, CoGetClassObject,
// CoCreateInstanceEx and CoFreeUnusedLibraries against the test server.
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "call_probe.h"
#include "comruntime_fixture.h"

namespace comruntime {
namespace {

// Longer than the runtime lets a cached registration go unchecked.
constexpr auto kPastRecheck = std::chrono::milliseconds(150);

class CoCreate : public ComRuntimeTest {};

HRESULT CreateCounter(ITestCounter** counter, DWORD context = CLSCTX_INPROC_SERVER) {
  return CoCreateInstance(CLSID_TestCounter, nullptr, context, IID_ITestCounter, reinterpret_cast<void**>(counter));
}

TEST_F(CoCreate, CreatesRegisteredClassAndCallsItsObject) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  ASSERT_NE(counter, nullptr);
  LONG total = 0;
  EXPECT_EQ(counter->Add(5, &total), S_OK);
  EXPECT_EQ(counter->Add(2, &total), S_OK);
  EXPECT_EQ(total, 7);
  EXPECT_EQ(ServerCount(kServer, "TestServerAttaches"), 1) << "DllMain heard the attach once";
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 1);
  counter->Release();
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 0);
}

TEST_F(CoCreate, SecondCreationNeitherReadsTheRegistryNorLoads) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* first = nullptr;
  probe::Reset();
  ASSERT_EQ(CreateCounter(&first), S_OK);
  // The probe sees the first creation's work, so its silence below means something.
  EXPECT_GE(probe::dlopens.load(), 1);
  EXPECT_GE(probe::keyOpens.load(), 1);

  probe::Reset();
  ITestCounter* second = nullptr;
  ASSERT_EQ(CreateCounter(&second), S_OK);
  EXPECT_EQ(probe::dlopens.load(), 0);
  EXPECT_EQ(probe::keyOpens.load(), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(ServerCount(kServer, "TestServerAttaches"), 1);
  first->Release();
  second->Release();
}

TEST_F(CoCreate, LastUninitialiseOfAThreadKeepsTheProcessServers) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  CoUninitialize();
  LONG total = 0;
  EXPECT_EQ(counter->Add(3, &total), S_OK) << "the object outlives the apartment that made it";
  counter->Release();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  probe::Reset();
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  EXPECT_EQ(probe::dlopens.load(), 0) << "the server stayed loaded";
  counter->Release();
}

TEST_F(CoCreate, ServerCodeMayCreateObjectsItself) {
  RegisterServer(CLSID_TestCounter, kServer);
  for (int round = 0; round < 3; ++round) {  // cold, then through the thread's cache
    ITestCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_TestCounterThroughCoCreate,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    LONG total = 0;
    EXPECT_EQ(counter->Add(2, &total), S_OK);
    counter->Release();
  }
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 0);
}

TEST_F(CoCreate, ChangedModulePathIsPickedUp) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* before = nullptr;
  ASSERT_EQ(CreateCounter(&before), S_OK);
  const std::string moved = CopyOfServer("moved-server.so");
  RegisterServer(CLSID_TestCounter, moved);
  std::this_thread::sleep_for(kPastRecheck);

  ITestCounter* after = nullptr;
  ASSERT_EQ(CreateCounter(&after), S_OK);
  EXPECT_TRUE(IsLoaded(moved));
  EXPECT_EQ(ServerCount(moved, "TestServerObjects"), 1) << "the new object comes from the new module";
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 1) << "the old module keeps its object";
  before->Release();
  after->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(moved));
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST_F(CoCreate, RemovedRegistrationIsNoticed) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  counter->Release();
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyName(CLSID_TestCounter).c_str()), ERROR_SUCCESS);
  std::this_thread::sleep_for(kPastRecheck);
  EXPECT_EQ(CreateCounter(&counter), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(counter, nullptr);
}

TEST_F(CoCreate, ExpandableModulePathIsExpanded) {
  const std::string copy = CopyOfServer("expanded-server.so");
  testsupport::ScopedEnv dir("COMRUNTIME_SERVER_DIR", root().str());
  RegisterServer(CLSID_TestCounter, "%COMRUNTIME_SERVER_DIR%/expanded-server.so", REG_EXPAND_SZ);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  EXPECT_EQ(ServerCount(copy, "TestServerObjects"), 1);
  counter->Release();
}

struct FailureCase {
  const char* name;
  CLSID clsid;
  enum { Unregistered, NoServerKey, Module } registration;
  std::string module;  // "" for a file of text written by the test
  HRESULT expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CreationFailure : public ComRuntimeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailure, Reports) {
  const FailureCase& c = GetParam();
  if (c.registration == FailureCase::NoServerKey) {
    SetClassesText(ClassKeyName(c.clsid), nullptr, u"A class without a server");
  } else if (c.registration == FailureCase::Module) {
    std::string module = c.module;
    if (module.empty()) {
      module = (root().path() / "not-a-module.so").string();
      std::ofstream(module) << "this is text, not a shared object\n";
    }
    RegisterServer(c.clsid, module);
  }
  IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
            c.expected);
  EXPECT_EQ(object, nullptr);
  IClassFactory* factory = reinterpret_cast<IClassFactory*>(0x1);
  EXPECT_EQ(CoGetClassObject(c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            c.expected);
  EXPECT_EQ(factory, nullptr);
  if (!c.module.empty() && c.module != kServer) {
    EXPECT_FALSE(IsLoaded(c.module)) << "a failed load leaves nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreationFailure,
    ::testing::Values(
        FailureCase{"UnknownClass", CLSID_TestCounter, FailureCase::Unregistered, "", REGDB_E_CLASSNOTREG},
        FailureCase{"ClassWithoutServerKey", CLSID_TestCounter, FailureCase::NoServerKey, "", REGDB_E_CLASSNOTREG},
        FailureCase{"MissingModuleFile", CLSID_TestCounter, FailureCase::Module, "/nonexistent/dir/server.so",
                    CO_E_DLLNOTFOUND},
        FailureCase{"FileTheLoaderRefuses", CLSID_TestCounter, FailureCase::Module, "", CO_E_ERRORINDLL},
        FailureCase{"ModuleWithoutDllGetClassObject", CLSID_TestCounter, FailureCase::Module, kServerNoEntry,
                    CO_E_ERRORINDLL},
        FailureCase{"DllMainRefusesTheAttach", CLSID_TestCounter, FailureCase::Module, kServerInitFails,
                    HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED)},
        FailureCase{"ServerDoesNotServeTheClass", CLSID_NotServed, FailureCase::Module, kServer,
                    CLASS_E_CLASSNOTAVAILABLE}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(CoCreate, OnlyContextsWithTheInprocServerFindIt) {
  RegisterServer(CLSID_TestCounter, kServer);
  const struct {
    DWORD context;
    HRESULT expected;
  } cases[] = {
      {CLSCTX_INPROC_SERVER, S_OK},          {CLSCTX_ALL, S_OK},
      {CLSCTX_SERVER, S_OK},                 {CLSCTX_INPROC, S_OK},
      {CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG}, {CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    ITestCounter* counter = nullptr;
    EXPECT_EQ(CreateCounter(&counter, c.context), c.expected) << "context " << c.context;
    if (counter) counter->Release();
  }
}

TEST_F(CoCreate, OuterUnknownReachesTheClassObject) {
  RegisterServer(CLSID_TestCounter, kServer);
  long outerStandIn = 0;  // never called: only its address travels
  auto* outer = reinterpret_cast<IUnknown*>(&outerStandIn);
  IUnknown* inner = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  void* handle = ::dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto lastOuter = reinterpret_cast<TestServerOuterFn>(::dlsym(handle, "TestServerLastOuter"));
  EXPECT_EQ(lastOuter(), outer);
  ::dlclose(handle);
}

TEST_F(CoCreate, ClassObjectIsTheSameEachTime) {
  RegisterServer(CLSID_TestCounter, kServer);
  IClassFactory* first = nullptr;
  IClassFactory* second = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&first)),
            S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(first, second);
  ITestCounter* counter = nullptr;
  EXPECT_EQ(first->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
  counter->Release();
  first->Release();
  second->Release();
  IUnknown* other = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_ITestCounter,
                             reinterpret_cast<void**>(&other)),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(CoCreate, CreateInstanceExAnswersPerInterface) {
  RegisterServer(CLSID_TestCounter, kServer);
  const struct {
    std::vector<const IID*> iids;
    HRESULT expected;
  } cases[] = {
      {{&IID_IUnknown, &IID_ITestCounter}, S_OK},
      {{&IID_ITestCounter, &IID_IDispatch}, CO_S_NOTALLINTERFACES},
      {{&IID_IDispatch, &IID_IClassFactory}, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    std::vector<MULTI_QI> results(c.iids.size());
    for (size_t i = 0; i < c.iids.size(); ++i) results[i].pIID = c.iids[i];
    EXPECT_EQ(CoCreateInstanceEx(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, nullptr,
                                 static_cast<DWORD>(results.size()), results.data()),
              c.expected);
    for (MULTI_QI& r : results) {
      EXPECT_EQ(SUCCEEDED(r.hr), r.pItf != nullptr);
      if (r.pItf) r.pItf->Release();
    }
  }
  EXPECT_EQ(ServerCount(kServer, "TestServerObjects"), 0) << "every object was released";
}

TEST_F(CoCreate, NullOutPointerIsRefused) {
  RegisterServer(CLSID_TestCounter, kServer);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstanceEx(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, nullptr, 0, nullptr), E_INVALIDARG);
}

class FreeUnusedLibraries : public ComRuntimeTest {};

TEST_F(FreeUnusedLibraries, UnloadsAServerNobodyUses) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  counter->Release();
  ASSERT_TRUE(IsLoaded(kServer));
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer)) << "the cached class object was released before the server was asked";
  // The next creation loads it afresh.
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  EXPECT_EQ(ServerCount(kServer, "TestServerAttaches"), 1);
  counter->Release();
}

TEST_F(FreeUnusedLibraries, KeepsAServerWithALiveObject) {
  RegisterServer(CLSID_TestCounter, kServer);
  ITestCounter* counter = nullptr;
  ASSERT_EQ(CreateCounter(&counter), S_OK);
  CoFreeUnusedLibrariesEx(0, 0);
  ASSERT_TRUE(IsLoaded(kServer));
  LONG total = 0;
  EXPECT_EQ(counter->Add(1, &total), S_OK) << "the object still works";
  counter->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST_F(FreeUnusedLibraries, KeepsALockedServer) {
  RegisterServer(CLSID_TestCounter, kServer);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  ASSERT_TRUE(IsLoaded(kServer));
  ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

// A worker that creates one object and releases it, then, with or without leaving its apartment,
// waits until the test lets it end.
class Worker {
 public:
  explicit Worker(bool leaveApartment)
      : thread_([this, leaveApartment] {
          CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          ITestCounter* counter = nullptr;
          if (SUCCEEDED(CreateCounter(&counter))) counter->Release();
          if (leaveApartment) CoUninitialize();
          created_.set_value();
          finish_.get_future().wait_for(std::chrono::seconds(10));
          if (!leaveApartment) CoUninitialize();
        }) {
    created_future_.wait_for(std::chrono::seconds(10));
  }
  void End() {
    finish_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> created_;
  std::future<void> created_future_ = created_.get_future();
  std::promise<void> finish_;
  std::thread thread_;
};

TEST_F(FreeUnusedLibraries, ThreadThatLeftItsApartmentDoesNotKeepTheServer) {
  RegisterServer(CLSID_TestCounter, kServer);
  Worker worker(/*leaveApartment=*/true);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
  worker.End();
}

TEST_F(FreeUnusedLibraries, ThreadStillInItsApartmentKeepsItsCachedServerUntilItEnds) {
  RegisterServer(CLSID_TestCounter, kServer);
  Worker worker(/*leaveApartment=*/false);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "the worker's own cache holds the class object";
  worker.End();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

}  // namespace
}  // namespace comruntime
