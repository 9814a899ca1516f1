// Helpers of the COM helper tests: the exception a body raises, an entry's children by name, and
// a fixture with its own state root, the test thread in the multithreaded apartment and the
// runtime's test server registrable into that root.
#pragma once

#include <gtest/gtest.h>

#include "qcompat/com/com.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qregistry.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/temp_state.h"

namespace qcomtest {

template <class Body>
CQException CaughtFrom(Body body) {
  try {
    body();
  } catch (const CQException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was thrown";
  return CQException();
}

// The text of an entry's child, "" when it has none; "<missing>" keeps an absent child apart
// from an empty one.
inline CQWString Child(const CQXmlNode* entry, LPCWSTR pszName) {
  if (!entry) return _T("<no entry>");
  const auto found = entry->FindChildren(pszName);
  return found.empty() ? CQWString(_T("<missing>")) : found[0]->GetValue();
}

inline CQWString Description(const CQException& e) {
  CQWString text;
  e.GetDescription(text);
  return text;
}

inline size_t Occurrences(const CQWString& text, const CQWString& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != CQWString::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline CQWString BracedGUID(REFGUID rguid) {
  WCHAR sz[39] = {};
  StringFromGUID2(rguid, sz, 39);
  return sz;
}

// The class the runtime's test server serves, and one nobody registers.
inline constexpr CLSID kServedCLSID = {
    0x5a0c6d1e, 0x3b7f, 0x4c2a, {0x9e, 0x41, 0x7d, 0x2f, 0x8b, 0x6a, 0x1c, 0x01}};
inline constexpr CLSID kUnregisteredCLSID = {
    0x2ab4ed31, 0xc71b, 0x420f, {0x8d, 0xb9, 0x53, 0x5d, 0x99, 0x28, 0xc8, 0x63}};

// The test server, as a path in wide text.
inline CQWString TestServerPath() {
  const char* psz = QTEST_SERVER_PATH;
  const int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
  CQWString path(static_cast<size_t>(cch), 0);
  MultiByteToWideChar(CP_ACP, 0, psz, -1, path.data(), cch);
  path.resize(static_cast<size_t>(cch - 1));
  return path;
}

inline CQWString ServerKey(REFCLSID rclsid) {
  return _T("HKEY_CLASSES_ROOT\\CLSID\\") + BracedGUID(rclsid) + _T("\\InprocServer32");
}

// Registers the test server for kServedCLSID in the state root.
inline void RegisterTestServer() {
  const CQWString key = ServerKey(kServedCLSID);
  CQRegistry::SetValue(key.c_str(), nullptr, TestServerPath().c_str());
  CQRegistry::SetValue(key.c_str(), _T("ThreadingModel"), _T("Both"));
}

inline bool TestServerLoaded() { return GetModuleHandleW(TestServerPath().c_str()) != nullptr; }

// The test thread in the multithreaded apartment; every server unloaded again at the end.
class ComApartment {
 public:
  ComApartment() { hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComApartment() {
    CoFreeUnusedLibrariesEx(0, 0);
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT hr;
};

class ComStateTest : public testsupport::StateTest {
 protected:
  void SetUp() override { ASSERT_EQ(apartment_.hr, S_OK); }

 private:
  ComApartment apartment_;
};

}  // namespace qcomtest
