#include "qlib/qutilitylib/qcomclassfactory.h"

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qguid.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qsystemerror.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qcomclassfactory")

CQCOMClassFactory::~CQCOMClassFactory() {
  QLogGuard(_T("CQCOMClassFactory::~CQCOMClassFactory"), QSOURCEFILE, __LINE__, [&] { Clear(); });
  // Whatever a failed Clear left is released with the map.
}

void CQCOMClassFactory::Clear() {
  QGuard(_T("CQCOMClassFactory::Clear"), QSOURCEFILE, __LINE__, [&] {
    ClassObjects released;
    {
      CQLockHolder hold(m_lock);
      released.swap(m_classObjects);
    }
    // The references go here, outside the lock: a final Release runs the server's code.
    released.clear();
  });
}

CQComPtr<IUnknown> CQCOMClassFactory::GetClassObject(REFCLSID rclsid) {
  static const WCHAR kMethod[] = _T("CQCOMClassFactory::GetClassObject");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    {
      CQLockHolder hold(m_lock);
      const auto found = m_classObjects.find(rclsid);
      if (found != m_classObjects.end()) return found->second;
    }
    // Asked without the lock: the runtime may load the server and run its initialisation.
    CQComPtr<IUnknown> pClassObject;
    const HRESULT hr =
        CoGetClassObject(rclsid, CLSCTX_ALL, nullptr, IID_IUnknown,
                         reinterpret_cast<void**>(pClassObject.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !pClassObject) {
      const HRESULT hrFailure = FAILED(hr) ? hr : E_NOINTERFACE;
      CQException e(GetSystemErrorText(static_cast<DWORD>(hrFailure)).c_str(),
                    static_cast<int>(hrFailure), QSOURCEFILE, __LINE__, kMethod);
      e.AddValue(_T("ClassID"), CQGUID::GUIDToString(rclsid).c_str());
      throw e;
    }
    // Another thread may have filled the entry meanwhile: the first one held stays, and this
    // reference goes after the lock is given back.
    CQLockHolder hold(m_lock);
    return m_classObjects.emplace(rclsid, pClassObject).first->second;
  });
}

size_t CQCOMClassFactory::GetCount() const {
  CQLockHolder hold(m_lock);
  return m_classObjects.size();
}
