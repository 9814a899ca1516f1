// Apartments: the per-thread count and model, and who may create objects.
#include <thread>
#include <vector>

#include "comruntime_fixture.h"

namespace comruntime {
namespace {

constexpr DWORD kSta = COINIT_APARTMENTTHREADED;
constexpr DWORD kMta = COINIT_MULTITHREADED;

// Runs fn on a thread of its own, so that each case starts uninitialised.
template <class Fn>
void OnFreshThread(Fn fn) {
  std::thread thread(fn);
  thread.join();
}

struct Sequence {
  const char* name;
  std::vector<DWORD> models;
  std::vector<HRESULT> expected;
};

void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }

class ApartmentSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(ApartmentSequence, AnswersEachCall) {
  const Sequence& s = GetParam();
  OnFreshThread([&] {
    std::vector<HRESULT> got;
    for (DWORD model : s.models) got.push_back(CoInitializeEx(nullptr, model));
    EXPECT_EQ(got, s.expected);
    for (HRESULT hr : got) {
      if (SUCCEEDED(hr)) CoUninitialize();
    }
    // Balanced: the thread is out of COM and may choose the other model now.
    const DWORD other = s.models.front() == kSta ? kMta : kSta;
    EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK);
    CoUninitialize();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ApartmentSequence,
    ::testing::Values(Sequence{"FirstSta", {kSta}, {S_OK}}, Sequence{"FirstMta", {kMta}, {S_OK}},
                      Sequence{"RepeatedSta", {kSta, kSta, kSta}, {S_OK, S_FALSE, S_FALSE}},
                      Sequence{"RepeatedMta", {kMta, kMta}, {S_OK, S_FALSE}},
                      Sequence{"StaThenMta", {kSta, kMta, kSta}, {S_OK, RPC_E_CHANGED_MODE, S_FALSE}},
                      Sequence{"MtaThenSta", {kMta, kSta}, {S_OK, RPC_E_CHANGED_MODE}},
                      Sequence{"FlagsDoNotChangeTheModel",
                               {kSta | COINIT_DISABLE_OLE1DDE, kSta | COINIT_SPEED_OVER_MEMORY},
                               {S_OK, S_FALSE}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

TEST(CoInitializeEx, RefusesReservedArgumentAndUnknownFlags) {
  OnFreshThread([] {
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, kMta), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the refused calls initialised nothing";
    CoUninitialize();
  });
}

TEST(CoUninitialize, WithoutInitialisationDoesNothing) {
  OnFreshThread([] {
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, kMta), S_OK);
    CoUninitialize();
  });
}

class CreationApartment : public testsupport::StateTest {
 protected:
  void SetUp() override { RegisterServer(CLSID_TestCounter, kServer); }
  void TearDown() override { CoFreeUnusedLibrariesEx(0, 0); }

  // CoCreateInstance's answer on a thread that never initialised COM.
  static HRESULT CreateOnUninitialisedThread() {
    HRESULT hr = E_FAIL;
    OnFreshThread([&] {
      IUnknown* object = nullptr;
      hr = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&object));
      if (object) object->Release();
      IUnknown* classObject = nullptr;
      EXPECT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                 reinterpret_cast<void**>(&classObject)),
                hr);
      if (classObject) classObject->Release();
    });
    return hr;
  }
};

TEST_F(CreationApartment, ThreadThatNeverInitialisedCannotCreate) {
  EXPECT_EQ(CreateOnUninitialisedThread(), CO_E_NOTINITIALIZED);
}

TEST_F(CreationApartment, SingleThreadedApartmentElsewhereDoesNotAdmitOthers) {
  ASSERT_EQ(CoInitializeEx(nullptr, kSta), S_OK);
  EXPECT_EQ(CreateOnUninitialisedThread(), CO_E_NOTINITIALIZED);
  CoUninitialize();
}

TEST_F(CreationApartment, UninitialisedThreadJoinsTheProcessMultithreadedApartment) {
  ASSERT_EQ(CoInitializeEx(nullptr, kMta), S_OK);
  EXPECT_EQ(CreateOnUninitialisedThread(), S_OK);
  CoUninitialize();
  EXPECT_EQ(CreateOnUninitialisedThread(), CO_E_NOTINITIALIZED) << "the apartment ended with its last thread";
}

TEST_F(CreationApartment, ThreadEndingWithoutUninitialisingLeavesTheApartment) {
  OnFreshThread([] { ASSERT_EQ(CoInitializeEx(nullptr, kMta), S_OK); });
  EXPECT_EQ(CreateOnUninitialisedThread(), CO_E_NOTINITIALIZED);
}

}  // namespace
}  // namespace comruntime
