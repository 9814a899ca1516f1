// The fixture of the tests that reach the component only through its module, as a client does:
// libkevent.so registered into the test's own state root through its DllRegisterServer (the items
// library too, unless a test wants it missing), the test thread in the multithreaded apartment,
// and the component's log lines read back from the log file the test configures before the module
// loads (the module's logging object reads its configuration once per load). Every case ends with
// the module unloaded by CoFreeUnusedLibrariesEx(0, 0): nothing of it may be alive once the case's
// objects are gone, and the next case loads it afresh with its own configuration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kevent.h"
#include "kevent/kouterlistener.h"
#include "qcompat/atl/atl.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qwstring.h"
#include "support/temp_state.h"

namespace keventmoduletest {

// ASCII test texts and paths as wide text, and back.
inline CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }
inline std::string Narrow(const CQWString& ascii) { return std::string(ascii.begin(), ascii.end()); }

// "{...}" as StringFromGUID2 writes it (upper case).
CQWString Braced(REFGUID rguid);

// The module files as the loader names them (canonical paths): libkevent.so, the items library,
// and a build of libkevent.so without its embedded type library, which lies beside it as a file.
std::string ModulePath();
std::string ItemsModulePath();
std::string ModuleWithTypeLibBesidePath();
// Whether the module at `path` is unmapped within a few seconds. A dispatcher's worker thread
// holds its module until its very last act, a moment after the last Release has returned.
bool ModuleGoneSoon(const std::string& path);

// Loads the module at path, calls the exported entry point (DllRegisterServer, say) and unloads it.
HRESULT CallEntry(const std::string& path, const char* pszEntry);

// libkevent.so loaded for the holder's life, its exports called directly.
class Module {
 public:
  explicit Module(const std::string& path = ModulePath());
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool Loaded() const { return m_hModule != nullptr; }
  HMODULE Handle() const { return m_hModule; }
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
  HRESULT CanUnloadNow() const;
  HRESULT Register() const;
  HRESULT Unregister() const;

 private:
  template <class F>
  F* Entry(const char* pszName) const;
  HMODULE m_hModule;
};

// A new object of the registered class, by CoCreateInstance.
template <class I>
CQComPtr<I> Create(REFCLSID rclsid) {
  CQComPtr<I> p;
  EXPECT_EQ(CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I),
                             reinterpret_cast<void**>(p.ReleaseAndGetAddressOf())),
            S_OK);
  return p;
}

// One log call as the file log wrote it: the level's name and the message, its continuation
// lines joined with "\n", without the final line break.
struct SLogged {
  std::string level;
  std::string message;
};

class ModuleTest : public testsupport::StateTest {
 protected:
  ModuleTest();
  ~ModuleTest() override;
  void SetUp() override;
  void TearDown() override;

  // Registers libkevent.so, and the items library when bItems (the default); false on failure.
  bool RegisterServers(bool bItems = true);

  // What the component has logged so far, oldest first.
  std::vector<SLogged> Logged() const;
  // The messages only.
  std::vector<std::string> Messages() const;

 private:
  struct SState;
  std::unique_ptr<SState> m_pState;
};

// An outer listener that keeps every event it is given (taking over the reference each carries)
// and runs a hook first, which may throw or call back.
class RecordingOuter : public CKOuterEventListener {
 public:
  void OnEvent(IDispatch* pEvent) override;

  std::vector<CQComPtr<IDispatch>> Events() const;
  size_t Count() const { return Events().size(); }
  // Gives back the events kept.
  void Clear();

  // Runs on each call, after the event is recorded.
  std::function<void()> hook;

 private:
  mutable std::mutex m_mutex;
  std::vector<CQComPtr<IDispatch>> m_events;  // guarded by m_mutex
};

// The outer listener handed to SetOuterListener, as the void* the interface takes.
inline void* AsOuter(CKOuterEventListener* pOuter) { return pOuter; }

}  // namespace keventmoduletest
