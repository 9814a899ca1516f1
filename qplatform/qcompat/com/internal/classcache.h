// The process's table of loaded in-process servers and of the class objects they handed out.
// Not exported.
//
// Contract: any thread may ask at once. A class already in the table costs a hash lookup under a
// shared lock and one AddRef (less still through a thread's own cache, below): no registry read,
// no dlopen. Its registration is read again at most every 100 ms (there is no change signal from
// the registry to wait for); a changed one (another module, another threading model) loads the
// class afresh, a removed one drops it. Loading and unloading are serialised by a recursive lock
// that is held while the server's code runs (DllMain, DllGetClassObject, the class objects' last
// Release, DllCanUnloadNow), so that such code may itself create objects on the same thread. The
// table is never destroyed: servers stay loaded through the process's exit, as their code must not
// run during static destruction.
#pragma once

#include "qcompat/com/unknown.h"

namespace qcompat::com {

// The class object of an in-process class as DllGetClassObject gave it, with a reference for the
// caller. Failures as CoGetClassObject reports them.
HRESULT AcquireClassObject(REFCLSID clsid, IUnknown** classObject);

// IClassFactory::CreateInstance on the class's factory. The warm path borrows the factory from the
// calling thread's own small cache, which holds a reference of its own: no lock, no reference
// count touched. A thread's cache goes stale whenever the process's table changes, is emptied by
// that thread's CoFreeUnusedLibraries, and is released when the thread ends.
HRESULT CreateFromClass(REFCLSID clsid, IUnknown* pUnkOuter, REFIID riid, void** ppvObject);

// Gives back the calling thread's own cached factories (its last CoUninitialize does), unless
// the thread is inside a call into server code.
void ReleaseThreadFactories();

// Releases every cached class object (the calling thread's cache with them), then asks each
// server's DllCanUnloadNow and unloads those whose unload delay (milliseconds, INFINITE: the
// default of ten minutes) has passed since it first said S_OK, as CoFreeUnusedLibrariesEx does.
// Another thread's cache keeps its servers until that thread next creates an object, leaves its
// apartment or ends.
void FreeUnusedServers(DWORD dwUnloadDelay);

}  // namespace qcompat::com
