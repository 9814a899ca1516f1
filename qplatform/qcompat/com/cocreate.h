// Object creation: class objects and instances of in-process servers found through the registry
// (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32), and the unloading of servers no longer in use.
#pragma once

#include "qcompat/com/unknown.h"

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_INPROC_SERVER16 = 0x8,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC_HANDLER16 = 0x20,
  CLSCTX_NO_CODE_DOWNLOAD = 0x400,
  CLSCTX_NO_CUSTOM_MARSHAL = 0x1000,
  CLSCTX_ENABLE_CODE_DOWNLOAD = 0x2000,
  CLSCTX_NO_FAILURE_LOG = 0x4000,
  CLSCTX_DISABLE_AAA = 0x8000,
  CLSCTX_ENABLE_AAA = 0x10000,
  CLSCTX_FROM_DEFAULT_CONTEXT = 0x20000,
  CLSCTX_ACTIVATE_32_BIT_SERVER = 0x40000,
  CLSCTX_ACTIVATE_64_BIT_SERVER = 0x80000
} CLSCTX;

#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

struct COAUTHINFO;
typedef struct _COSERVERINFO {
  DWORD dwReserved1;
  LPWSTR pwszName;
  COAUTHINFO* pAuthInfo;
  DWORD dwReserved2;
} COSERVERINFO;

typedef struct tagMULTI_QI {
  const IID* pIID;
  IUnknown* pItf;
  HRESULT hr;
} MULTI_QI;

// Only in-process servers are served: a context without CLSCTX_INPROC_SERVER finds no server
// (REGDB_E_CLASSNOTREG); pvReserved (a COSERVERINFO) is not used.
// Failures: CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG, CO_E_DLLNOTFOUND (no module file),
// CO_E_ERRORINDLL (a module the loader refuses or without DllGetClassObject),
// HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED) (its DllMain answered FALSE), or the server's answer.
// A registration changed after a class was first loaded is seen within 100 ms (a thread creating
// objects without pause may make up to 15 more with the old one).
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// The success code of CoCreateInstanceEx when some interfaces were found (kept here rather than with
// the other codes, which all have a message text).
#ifndef CO_S_NOTALLINTERFACES
#define CO_S_NOTALLINTERFACES _HRESULT_TYPEDEF_(0x00080012L)
#endif
// S_OK with every interface, CO_S_NOTALLINTERFACES with some, E_NOINTERFACE with none.
STDAPI CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                          DWORD dwCount, MULTI_QI* pResults);

// Releases the cached class objects, then asks every loaded server's DllCanUnloadNow. A server that
// answers S_OK becomes a candidate for unloading and is unloaded by a later call made at least
// dwUnloadDelay milliseconds after that (INFINITE: the default of ten minutes); one that is used
// through COM or answers S_FALSE meanwhile is no candidate any more. A delay of 0 unloads at once,
// and so does any delay for a server whose classes are all apartment-threaded (ThreadingModel
// Apartment or none): only Free, Both and Neutral classes can be released on another thread while
// the server is asked. Limitation: one list for the process, not one per apartment.
// CoFreeUnusedLibraries is CoFreeUnusedLibrariesEx(INFINITE, 0); dwReserved is not used.
STDAPI_(void) CoFreeUnusedLibraries();
STDAPI_(void) CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// Puts an object into its running state: IRunnableObject::Run when it has that interface.
STDAPI OleRun(LPUNKNOWN pUnknown);

// The ProgID of a class (HKEY_CLASSES_ROOT\CLSID\{...}\ProgID) in a CoTaskMem string;
// REGDB_E_CLASSNOTREG when there is none.
STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
// The class of a ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID); CO_E_CLASSSTRING when there is none.
STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
