// CQCOMUtils: creation of other components' objects, with every failure raised as a CQException
// that names the class whose creation failed.
//
// Stateless: each call creates a new object, in the apartment of the calling thread, which must
// have initialised COM. Failures are CQExceptions (source file
// qplatform\qlib\qutilitylib\qcomutilities).
#pragma once

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qcomptr.h"

class CQCOMUtils {
 public:
  CQCOMUtils() = delete;

  // A new object of the class, in any server context, put into its running state: a reference
  // to its IUnknown. pszProgID (may be null) does not find the class; it only names it in the
  // error. A failure of the creation, of OleRun or of the query for IUnknown raises the system's
  // text for the failure code with that code, with the values "ClassID" (the CLSID in
  // CQGUID::GUIDToString form) and, when a name is given, "ProgID" in that same entry.
  static CQComPtr<IUnknown> CreateObject(REFCLSID rclsid, LPCWSTR pszProgID);
};
