// The dispatcher tests' fixture: a temporary state root with KEventLib and KItems registered in
// it, the test thread in the multithreaded apartment, the logging object routed to recording
// sinks, and a dispatcher made by the class framework's creator. Helpers drive the dispatcher
// through its table and through IDispatch (by name, as late-bound callers do) and read back the
// error information of a failed call.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kevent.h"
#include "qlib/qutilitylib/logging_sinks.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qexception.h"
#include "test_listener.h"

namespace keventtest {

// Registers the type library at path (a file) in the state root; the result of RegisterTypeLib.
HRESULT RegisterTypeLibrary(const std::string& path);

// Registers an in-process server for rclsid in the state root.
void RegisterServer(REFCLSID rclsid, const std::string& path);

// The items library (libkitems.so), registered in the state root through its own
// DllRegisterServer; false when the build has none.
bool RegisterItemsLibrary();
#define SKIP_WITHOUT_ITEMS_LIBRARY()                                                             \
  if (!::keventtest::RegisterItemsLibrary()) {                                                   \
    GTEST_SKIP() << "the items library (target kitems, libkitems.so) is not part of this build"; \
  }

// A dispatcher as the class framework creates it (CComCoClass's creator), or null.
CQComPtr<_IKEventDispatcher> NewDispatcher();

// The CQException that the thread's error information describes after a call failed with hr.
CQException ErrorOf(HRESULT hr);

// Calls a member of an IDispatch by name; args in the order of the member's parameters.
HRESULT InvokeByName(IDispatch* pDispatch, LPCWSTR pszName, WORD wFlags, std::vector<CComVariant> args,
                     VARIANT* pResult = nullptr, EXCEPINFO* pExcepInfo = nullptr);

// An omitted optional argument, as a late-bound caller passes it.
CComVariant Omitted();

// The test thread in the multithreaded apartment for the holder's life.
class Apartment {
 public:
  Apartment() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~Apartment() {
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  const HRESULT hr;
};

class DispatcherTest : public loggingtest::LoggingTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A listener registered under dwCookie.
  CQComPtr<TestListener> AddListener(ULONG dwCookie, TestListener::Options options = {},
                                     TestListener::Hook hook = nullptr);
  HRESULT Post(const VARIANT& event) { return dispatcher->AddEvent(event); }
  HRESULT Post(LONG n) { return Post(CComVariant(n)); }
  // FlushEvents with a time-out of nSeconds; whether everything was delivered.
  bool Flush(LONG nSeconds = 30);
  LONG EventCount();
  bool Changed();

  // The lines of the event log sink (level WARNING and below are recorded by default).
  std::vector<CQWString> Lines(int nLevel) const;

  // Blocks the listener's first call at the fixture's gate, which TearDown opens.
  TestListener::Hook BlockingFirstCall() {
    return [this](const VARIANT&, EXCEPINFO*, int nCall) {
      if (nCall == 1) gate.Wait();
      return S_OK;
    };
  }

  Apartment apartment;
  Gate gate;
  CQComPtr<_IKEventDispatcher> dispatcher;
};

// How long a call took.
template <class Body>
std::chrono::milliseconds Timed(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace keventtest
