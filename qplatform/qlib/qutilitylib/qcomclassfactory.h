// CQCOMClassFactory: a cache of class objects, one held reference per class identifier. Its
// owner keeps it for its own life and empties it with Clear from its final release; the
// destructor empties it too, logging instead of raising.
//
// Threads: any thread may look up, fill and empty the cache at once; a lock serialises the map,
// and no foreign code (the COM runtime, a server, a Release) runs while it is held. Failures are
// CQExceptions (source file qplatform\qlib\qutilitylib\qcomclassfactory). Not copyable.
#pragma once

#include <cstring>
#include <map>

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qlock.h"

class CQCOMClassFactory {
 public:
  CQCOMClassFactory() = default;
  virtual ~CQCOMClassFactory();
  CQCOMClassFactory(const CQCOMClassFactory&) = delete;
  CQCOMClassFactory& operator=(const CQCOMClassFactory&) = delete;

  // Releases every held reference and leaves the cache empty.
  void Clear();

  // The class object held for the class; the first time, the COM runtime's (any server context),
  // which is then held until Clear. A failure raises the system's text for its code with that
  // code and the value "ClassID" (CQGUID::GUIDToString form); nothing is held then.
  CQComPtr<IUnknown> GetClassObject(REFCLSID rclsid);

  // How many classes have a held class object.
  size_t GetCount() const;

 private:
  struct GUIDLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
      return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
  };
  using ClassObjects = std::map<GUID, CQComPtr<IUnknown>, GUIDLess>;

  mutable CQCOMLock m_lock;
  ClassObjects m_classObjects GUARDED_BY(m_lock);
};
