// The module: its lock count, its object map, registration from its REGISTRY resources, and the
// DLL module's entry points (class objects, unloading, registration).
//
// A module defines one module object, a class derived from CAtlDllModuleT<itself>, as a global named
// _AtlModule; its constructor makes it the module's _pAtlModule. Classes enter the object map with
// OBJECT_ENTRY_AUTO(clsid, class) at namespace scope (in a source or a header): the map is a list
// built during static initialisation, in initialisation order (declaration order within a file).
//
// The lock count is changed atomically from any thread. It counts live objects (CComObject and its
// relatives lock on construction and unlock on destruction), LockServer(TRUE) calls not yet undone,
// and references to cached class objects held outside the module (a cached class object locks the
// module when its count rises from 1 to 2 and unlocks when it falls from 2 to 1; the count of 1 is
// the object map's own). DllCanUnloadNow answers S_OK exactly when the count is 0.
#pragma once

#include <atomic>
#include <new>

#include "qcompat/atl/atlcomroot.h"
#include "qcompat/atl/atlregistrar.h"
#include "qcompat/com/com.h"
#include "qcompat/kernel/kernel.h"

namespace ATL {

class CAtlModule;

// This module's module object (null before it is built and after it is gone).
inline QCOMPAT_ATL_MODULE_LOCAL CAtlModule* _pAtlModule = nullptr;

// The module a code or data address belongs to: the HMODULE of the module that holds `address`.
// Ours: on the platform the framework learns its module from the linker's __ImageBase.
QCOMPAT_ATL_MODULE_LOCAL HINSTANCE AtlModuleInstanceOf(const void* address) noexcept;

// The type library of a module: resource TYPELIB 1 of its file (lpszIndex: resource N instead),
// else the .tlb file beside it with the module's name. Registration is per machine, with the path
// it was loaded from and no help directory; unregistration removes the library's own LIBID,
// version, locale and system kind. The type library functions' failures are the answer.
QCOMPAT_ATL_MODULE_LOCAL HRESULT WINAPI AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) noexcept;
QCOMPAT_ATL_MODULE_LOCAL HRESULT WINAPI AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) noexcept;

typedef void(WINAPI _ATL_TERMFUNC)(DWORD_PTR dw);

// A function the module calls when it goes away (the type information its classes cached).
struct _ATL_TERMFUNC_ELEM {
  _ATL_TERMFUNC* pFunc;
  DWORD_PTR dw;
  _ATL_TERMFUNC_ELEM* pNext;
};

typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);
typedef LPCOLESTR(WINAPI _ATL_DESCRIPTIONFUNC)();

struct _ATL_CATMAP_ENTRY {
  int iType;
  const GUID* pcatid;
};
#define _ATL_CATMAP_ENTRY_END 0
#define _ATL_CATMAP_ENTRY_IMPLEMENTED 1
#define _ATL_CATMAP_ENTRY_REQUIRED 2
typedef const _ATL_CATMAP_ENTRY*(WINAPI _ATL_CATMAPFUNC)();

// One class of the object map. pCF is the cached class object (null until first asked for); it is
// read without the map's lock, so it is published with release and read with acquire.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC* pfnGetClassObject;
  _ATL_CREATORFUNC* pfnCreateInstance;
  IUnknown* pCF;
  DWORD dwRegister;
  _ATL_DESCRIPTIONFUNC* pfnGetObjectDescription;
  _ATL_CATMAPFUNC* pfnGetCategoryMap;
  void(WINAPI* pfnObjectMain)(bool bStarting);
  _ATL_OBJMAP_ENTRY* pNext;  // the module's static-initialisation list
};

// The module's object map, as a list. Constant-initialised, so it is there before any entry joins.
inline QCOMPAT_ATL_MODULE_LOCAL _ATL_OBJMAP_ENTRY* _AtlObjectMapFirst = nullptr;
inline QCOMPAT_ATL_MODULE_LOCAL _ATL_OBJMAP_ENTRY** _AtlObjectMapLast = &_AtlObjectMapFirst;

// Appends an entry during static initialisation, which runs on one thread.
struct _AtlObjectMapAutoEntry {
  explicit _AtlObjectMapAutoEntry(_ATL_OBJMAP_ENTRY& entry) noexcept {
    entry.pNext = nullptr;
    *_AtlObjectMapLast = &entry;
    _AtlObjectMapLast = &entry.pNext;
  }
};

class QCOMPAT_ATL_MODULE_LOCAL CAtlModule {
 public:
  CAtlModule() noexcept
      : m_nLockCnt(0), m_bInitFailed(false), m_hInstance(AtlModuleInstanceOf(&_pAtlModule)), m_pTermFuncs(nullptr) {
    if (FAILED(m_csStaticDataInitAndTypeInfo.Init())) m_bInitFailed = true;
    _pAtlModule = this;
  }
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;
  virtual ~CAtlModule() noexcept {
    // Last added, first called.
    while (m_pTermFuncs) {
      _ATL_TERMFUNC_ELEM* e = m_pTermFuncs;
      m_pTermFuncs = e->pNext;
      e->pFunc(e->dw);
      delete e;
    }
    if (_pAtlModule == this) _pAtlModule = nullptr;
    m_csStaticDataInitAndTypeInfo.Term();
  }

  // pFunc(dw) runs when the module object is destroyed. Safe from any thread.
  HRESULT AddTermFunc(_ATL_TERMFUNC* pFunc, DWORD_PTR dw) noexcept {
    auto* e = new (std::nothrow) _ATL_TERMFUNC_ELEM{pFunc, dw, nullptr};
    if (!e) return E_OUTOFMEMORY;
    CComCritSecLock<CComCriticalSection> lock(m_csStaticDataInitAndTypeInfo, false);
    const HRESULT hr = lock.Lock();
    if (FAILED(hr)) {
      delete e;
      return hr;
    }
    e->pNext = m_pTermFuncs;
    m_pTermFuncs = e;
    return S_OK;
  }

  // The new count.
  virtual LONG Lock() noexcept { return std::atomic_ref<LONG>(m_nLockCnt).fetch_add(1) + 1; }
  virtual LONG Unlock() noexcept { return std::atomic_ref<LONG>(m_nLockCnt).fetch_sub(1) - 1; }
  virtual LONG GetLockCount() noexcept { return std::atomic_ref<LONG>(m_nLockCnt).load(); }
  // Limitation: the process's global interface table is not provided here (E_NOTIMPL); nothing in
  // this system asks for it.
  virtual HRESULT GetGITPtr(IGlobalInterfaceTable** ppGIT) noexcept {
    if (!ppGIT) return E_POINTER;
    *ppGIT = nullptr;
    return E_NOTIMPL;
  }
  // The replacements every script run of this module gets (CAtlModuleT adds APPID).
  virtual HRESULT AddCommonRGSReplacements(IRegistrarBase* pRegistrar) noexcept = 0;

  // Runs REGISTRY resource nResID of this module in register or unregister mode, with the common
  // replacements, pMapEntries (ending with {NULL, NULL}), "Module" (the module's path with each
  // single quote doubled, for use inside quotes) and "Module_Raw" (the path as it is).
  HRESULT WINAPI UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr) noexcept {
    return UpdateRegistryFromResource(MAKEINTRESOURCEW(nResID), bRegister, pMapEntries);
  }
  HRESULT WINAPI UpdateRegistryFromResource(LPCOLESTR lpszRes, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr) noexcept {
    CRegObject ro;
    HRESULT hr = AddCommonRGSReplacements(&ro);
    for (const _ATL_REGMAP_ENTRY* e = pMapEntries; SUCCEEDED(hr) && e && e->szKey; ++e) hr = ro.AddReplacement(e->szKey, e->szData);
    if (FAILED(hr)) return hr;
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(m_hInstance, path, MAX_PATH);
    if (length == 0) return AtlHresultFromLastError();
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // Inside the script the path stands in quotes, where a quote is written twice.
    WCHAR quoted[2 * MAX_PATH];
    DWORD at = 0;
    for (DWORD i = 0; i < length; ++i) {
      if (path[i] == _T('\'')) quoted[at++] = _T('\'');
      quoted[at++] = path[i];
    }
    quoted[at] = _T('\0');
    if (FAILED(hr = ro.AddReplacement(OLESTR("Module"), quoted))) return hr;
    if (FAILED(hr = ro.AddReplacement(OLESTR("Module_Raw"), path))) return hr;
    return ro.ModuleResourceRun(m_hInstance, lpszRes, OLESTR("REGISTRY"), bRegister);
  }

  HINSTANCE GetModuleInstance() const noexcept { return m_hInstance; }
  HINSTANCE GetResourceInstance() const noexcept { return m_hInstance; }

  // The module's type library identity (DECLARE_LIBID).
  inline static GUID m_libid{};

  LONG m_nLockCnt;
  bool m_bInitFailed;
  HINSTANCE m_hInstance;
  _ATL_TERMFUNC_ELEM* m_pTermFuncs;
  // Guards the module's lazily built static data: cached type information, the term functions.
  CComCriticalSection m_csStaticDataInitAndTypeInfo;
};

template <class T>
class ATL_NO_VTABLE CAtlModuleT : public CAtlModule {
 public:
  CAtlModuleT() noexcept { T::InitLibId(); }

  static void InitLibId() noexcept {}
  static LPCOLESTR GetAppId() noexcept { return OLESTR(""); }
  // DECLARE_REGISTRY_APPID_RESOURCEID replaces this with the run of the AppID script.
  static HRESULT WINAPI UpdateRegistryAppId(BOOL /*bRegister*/) noexcept { return S_OK; }
  HRESULT RegisterAppId() noexcept { return T::UpdateRegistryAppId(TRUE); }
  HRESULT UnregisterAppId() noexcept { return T::UpdateRegistryAppId(FALSE); }

  HRESULT AddCommonRGSReplacements(IRegistrarBase* pRegistrar) noexcept override {
    return pRegistrar->AddReplacement(OLESTR("APPID"), T::GetAppId());
  }

  // Each class of the object map (or only *pCLSID) in map order, the first failure stopping the
  // walk; then the type library when asked. Component categories: the classes of this system
  // declare none, so there is nothing to register for them.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) noexcept {
    for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
      if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
      const HRESULT hr = e->pfnUpdateRegistry(TRUE);
      if (FAILED(hr)) return hr;
    }
    return bRegTypeLib ? AtlRegisterTypeLib(m_hInstance, nullptr) : S_OK;
  }
  HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr) noexcept {
    for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
      if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
      const HRESULT hr = e->pfnUpdateRegistry(FALSE);
      if (FAILED(hr)) return hr;
    }
    return bUnRegTypeLib ? AtlUnRegisterTypeLib(m_hInstance, nullptr) : S_OK;
  }
};

// The in-process server's module: the cached class objects of its object map and the four exported
// entry points' bodies (the module's exports call DllGetClassObject and the others on _AtlModule).
template <class T>
class ATL_NO_VTABLE CAtlDllModuleT : public CAtlModuleT<T> {
 public:
  CAtlDllModuleT() noexcept {
    if (FAILED(m_csObjMap.Init())) this->m_bInitFailed = true;
  }
  ~CAtlDllModuleT() noexcept override {
    Term();
    m_csObjMap.Term();
  }

  // Gives up the cached class objects (at unload).
  void Term() noexcept {
    for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
      IUnknown* cf = std::atomic_ref<IUnknown*>(e->pCF).exchange(nullptr, std::memory_order_acq_rel);
      if (cf) cf->Release();
    }
  }

  // FALSE only when the module could not initialise; the classes' ObjectMain hooks run on process
  // attach and detach.
  BOOL WINAPI DllMain(DWORD dwReason, LPVOID /*lpReserved*/) noexcept {
    if (dwReason == DLL_PROCESS_ATTACH) {
      if (this->m_bInitFailed) return FALSE;
      for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
        if (e->pfnObjectMain) e->pfnObjectMain(true);
      }
    } else if (dwReason == DLL_PROCESS_DETACH) {
      for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
        if (e->pfnObjectMain) e->pfnObjectMain(false);
      }
    }
    return TRUE;
  }

  HRESULT DllCanUnloadNow() noexcept { return static_cast<T*>(this)->GetLockCount() == 0 ? S_OK : S_FALSE; }

  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
    return static_cast<T*>(this)->GetClassObject(rclsid, riid, ppv);
  }

  // The class object of the first map entry for rclsid, created once and cached: the check is
  // repeated under the map's lock, so concurrent first requests make one class object.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (this->m_bInitFailed) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    for (_ATL_OBJMAP_ENTRY* e = _AtlObjectMapFirst; e; e = e->pNext) {
      if (!e->pfnGetClassObject || !InlineIsEqualGUID(rclsid, *e->pclsid)) continue;
      IUnknown* cf = std::atomic_ref<IUnknown*>(e->pCF).load(std::memory_order_acquire);
      if (!cf) {
        CComCritSecLock<CComCriticalSection> lock(m_csObjMap, false);
        if (FAILED(hr = lock.Lock())) break;
        cf = std::atomic_ref<IUnknown*>(e->pCF).load(std::memory_order_relaxed);
        if (!cf) {
          hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                    reinterpret_cast<void**>(&cf));
          if (FAILED(hr)) cf = nullptr;
          if (cf) std::atomic_ref<IUnknown*>(e->pCF).store(cf, std::memory_order_release);
        }
      }
      if (cf) hr = cf->QueryInterface(riid, ppv);
      break;
    }
    if (!*ppv && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
    return hr;
  }

  // The AppID script, then every class and the type library; the thread's locale is the system
  // default for the run and restored after it, also on failure.
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) noexcept {
    const LCID saved = GetThreadLocale();
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    T* pT = static_cast<T*>(this);
    HRESULT hr = pT->RegisterAppId();
    if (SUCCEEDED(hr)) hr = pT->RegisterServer(bRegTypeLib);
    SetThreadLocale(saved);
    return hr;
  }
  // Every class and the type library, then the AppID script.
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) noexcept {
    const LCID saved = GetThreadLocale();
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    T* pT = static_cast<T*>(this);
    HRESULT hr = pT->UnregisterServer(bUnRegTypeLib);
    if (SUCCEEDED(hr)) hr = pT->UnregisterAppId();
    SetThreadLocale(saved);
    return hr;
  }

  CComCriticalSection m_csObjMap;
};

}  // namespace ATL

// In the module class: its type library.
#define DECLARE_LIBID(libid) \
  static void InitLibId() noexcept { ::ATL::CAtlModule::m_libid = libid; }

// In the module class: its AppID (a narrow literal with braces) and the REGISTRY resource of the
// AppID script, run with the replacement APPID.
#define DECLARE_REGISTRY_APPID_RESOURCEID(resid, appid)                                  \
  static LPCOLESTR GetAppId() noexcept { return OLESTR(appid); }                         \
  static HRESULT WINAPI UpdateRegistryAppId(BOOL bRegister) noexcept {                   \
    ::ATL::_ATL_REGMAP_ENTRY aMapEntries[] = {{OLESTR("APPID"), GetAppId()}, {nullptr, nullptr}}; \
    return ::ATL::_pAtlModule->UpdateRegistryFromResource(resid, bRegister, aMapEntries); \
  }

// In a class: its registration script is REGISTRY resource x of the module.
#define DECLARE_REGISTRY_RESOURCEID(x)                                      \
  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) noexcept {           \
    return ::ATL::_pAtlModule->UpdateRegistryFromResource(x, bRegister);    \
  }

// A class without registration of its own.
#define DECLARE_NO_REGISTRY() \
  static HRESULT WINAPI UpdateRegistry(BOOL /*bRegister*/) noexcept { return S_OK; }

#define QCOMPAT_ATL_CONCAT2(a, b) a##b
#define QCOMPAT_ATL_CONCAT(a, b) QCOMPAT_ATL_CONCAT2(a, b)

// Enters a class into the module's object map (once, even when the line is in a header that several
// sources include).
#define OBJECT_ENTRY_AUTO(clsid, cls)                                                                 \
  inline QCOMPAT_ATL_MODULE_LOCAL ::ATL::_ATL_OBJMAP_ENTRY QCOMPAT_ATL_CONCAT(__objMap_, cls) = {     \
      &(clsid),                                                                                       \
      cls::UpdateRegistry,                                                                            \
      cls::_ClassFactoryCreatorClass::CreateInstance,                                                 \
      cls::_CreatorClass::CreateInstance,                                                             \
      nullptr,                                                                                        \
      0,                                                                                              \
      cls::GetObjectDescription,                                                                      \
      cls::GetCategoryMap,                                                                            \
      cls::ObjectMain,                                                                                \
      nullptr};                                                                                       \
  inline QCOMPAT_ATL_MODULE_LOCAL ::ATL::_AtlObjectMapAutoEntry QCOMPAT_ATL_CONCAT(__objMapAuto_, cls){ \
      QCOMPAT_ATL_CONCAT(__objMap_, cls)};
