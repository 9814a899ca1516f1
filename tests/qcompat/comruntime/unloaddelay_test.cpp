// The unload delay of CoFreeUnusedLibraries(Ex): a free-threaded server that can go becomes a
// candidate first and is unloaded only by a later call once the delay has passed.
#include <chrono>
#include <thread>

#include "comruntime_fixture.h"
#include "qcompat/kernel/kernel.h"

namespace comruntime {
namespace {

// A delay short enough to wait out, and a wait that is surely past it.
constexpr DWORD kShortDelay = 50;
constexpr auto kPastShortDelay = std::chrono::milliseconds(200);
// A delay no test run comes near.
constexpr DWORD kLongDelay = 600'000;

class UnloadDelay : public ComRuntimeTest {
 protected:
  // One object made through COM and released: the server is loaded and idle.
  static void UseOnce() {
    ITestCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    counter->Release();
  }
};

// A threading model and whether the platform delays the unload of a server with it.
struct ModelCase {
  const char* name;
  LPCWSTR model;  // null: the class names none
  bool delayed;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ThreadingModels : public UnloadDelay, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ThreadingModels, FreeThreadedServerWaitsOutTheDefaultDelayApartmentThreadedGoesAtOnce) {
  RegisterServer(CLSID_TestCounter, kServer, REG_SZ, GetParam().model);
  UseOnce();
  CoFreeUnusedLibraries();
  if (!GetParam().delayed) {
    EXPECT_FALSE(IsLoaded(kServer)) << "its objects live on the thread that released them";
    return;
  }
  EXPECT_TRUE(IsLoaded(kServer)) << "the first call only makes it a candidate";
  CoFreeUnusedLibraries();
  CoFreeUnusedLibrariesEx(INFINITE, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "ten minutes have not passed";
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer)) << "a delay of 0 unloads at once";
}

INSTANTIATE_TEST_SUITE_P(Models, ThreadingModels,
                         ::testing::Values(ModelCase{"Both", u"Both", true}, ModelCase{"Free", u"Free", true},
                                           ModelCase{"Neutral", u"Neutral", true},
                                           ModelCase{"BothInAnotherCase", u"both", true},
                                           ModelCase{"Apartment", u"Apartment", false},
                                           ModelCase{"NoModel", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnloadDelay, CandidateIsKeptUntilALaterCallPastTheDelay) {
  RegisterServer(CLSID_TestCounter, kServer);
  UseOnce();
  CoFreeUnusedLibrariesEx(kLongDelay, 0);
  CoFreeUnusedLibrariesEx(kLongDelay, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "the delay has not passed";

  UseOnce();  // starts the candidate over
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "the call that finds it idle only makes it a candidate";
  std::this_thread::sleep_for(kPastShortDelay);
  EXPECT_TRUE(IsLoaded(kServer)) << "only a call unloads";
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST_F(UnloadDelay, ServerUsedThroughComMeanwhileIsNoCandidateAnyMore) {
  RegisterServer(CLSID_TestCounter, kServer);
  UseOnce();
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  UseOnce();
  std::this_thread::sleep_for(kPastShortDelay);
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "its delay starts again at this call";
  std::this_thread::sleep_for(kPastShortDelay);
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST_F(UnloadDelay, CandidateBusyAgainIsKept) {
  RegisterServer(CLSID_TestCounter, kServer);
  UseOnce();
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  // Made busy behind COM's back, as the server's own live code may do: its class object straight
  // from its export. The loader's reference of this look goes at once, so the runtime's is the
  // only one left.
  IClassFactory* factory = nullptr;
  {
    void* handle = ::dlopen(kServer.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*)>(
        ::dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    EXPECT_EQ(getClassObject(CLSID_TestCounter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ::dlclose(handle);
    ASSERT_NE(factory, nullptr);
  }
  std::this_thread::sleep_for(kPastShortDelay);
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  ASSERT_TRUE(IsLoaded(kServer)) << "DllCanUnloadNow is asked again before the unload";
  factory->Release();
  CoFreeUnusedLibrariesEx(kShortDelay, 0);
  EXPECT_TRUE(IsLoaded(kServer)) << "idle again: a new candidate";
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(kServer));
}

}  // namespace
}  // namespace comruntime
