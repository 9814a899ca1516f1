// The test server's identifiers and its one custom interface, shared by the server and the tests.
#pragma once

#include "qcompat/com/com.h"

// The class the server serves, and a class it does not know.
inline constexpr CLSID CLSID_TestCounter = qcompat::GuidFromLiteral("5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c01");
inline constexpr CLSID CLSID_NotServed = qcompat::GuidFromLiteral("5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c02");

struct ITestCounter : public IUnknown {
  STDMETHOD(Add)(LONG value, LONG* total) PURE;
  STDMETHOD_(LONG, Total)() PURE;
};
inline constexpr IID IID_ITestCounter = qcompat::GuidFromLiteral("5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c10");
QCOMPAT_UUIDOF_STRING(ITestCounter, "5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c10");

// Asked of the class object, it makes the counter through CoCreateInstance, as a server's objects
// do when they create others.
inline constexpr IID IID_TestCounterThroughCoCreate = qcompat::GuidFromLiteral("5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c11");

// What the server tells the tests about itself (C linkage, found with dlsym):
//   int TestServerAttaches()     DllMain(DLL_PROCESS_ATTACH) calls since this copy was loaded
//   int TestServerObjects()      live objects
//   IUnknown* TestServerLastOuter()  the outer unknown the class object was last asked to aggregate
typedef int (*TestServerCountFn)();
typedef IUnknown* (*TestServerOuterFn)();
