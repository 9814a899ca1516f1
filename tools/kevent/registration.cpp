#include "registration.h"

#include "console.h"
#include "platform.h"
#include "qcompat/kernel/library.h"

namespace kevent {

namespace {

typedef HRESULT(STDAPICALLTYPE RegisterFn)();

// Holds a loaded module for its scope.
class CLoadedModule {
 public:
  explicit CLoadedModule(const CQWString& strPath) : m_hModule(LoadLibraryW(strPath.c_str())) {}
  ~CLoadedModule() {
    if (m_hModule) FreeLibrary(m_hModule);
  }
  CLoadedModule(const CLoadedModule&) = delete;
  CLoadedModule& operator=(const CLoadedModule&) = delete;
  HMODULE Get() const { return m_hModule; }

 private:
  HMODULE m_hModule;
};

void Register(LPCWSTR pszName) {
  const CQWString strPath = FindBesideProgram(KEVENT_MODULE_FOLDERS, pszName);
  if (strPath.empty()) {
    throw SFailure{Format(_T("%s was not found beside kevent (in %s, relative to the program's folder)"), pszName,
                          Widen(KEVENT_MODULE_FOLDERS).c_str())};
  }
  const CLoadedModule module(strPath);
  if (!module.Get()) {
    throw SFailure{Format(_T("loading %s failed: %s"), strPath.c_str(),
                          DescribeHResult(HRESULT_FROM_WIN32(GetLastError())).c_str())};
  }
  // Through void(*)(), which converts to any function type without a warning.
  auto* pfnRegister =
      reinterpret_cast<RegisterFn*>(reinterpret_cast<void (*)()>(GetProcAddress(module.Get(), "DllRegisterServer")));
  if (!pfnRegister) throw SFailure{Format(_T("%s has no DllRegisterServer"), strPath.c_str())};
  Check(pfnRegister(), Format(_T("DllRegisterServer of %s"), strPath.c_str()));
  Print(Format(_T("  %-13s %s\n"), pszName, strPath.c_str()));
}

}  // namespace

void RegisterServers() {
  Print(_T("Registering the in-process servers there (DllRegisterServer):\n"));
  Register(_T("libkitems.so"));
  Register(_T("libkevent.so"));
}

}  // namespace kevent
