// CQGUID: the text form of a GUID that error entries carry: 36 lower-case hexadecimal digits and
// dashes in the groups 8-4-4-4-12, without braces ("11525a84-ed3d-4611-818b-3dacbc303a16").
// Stateless: any thread may call at any time.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

class CQGUID {
 public:
  CQGUID() = delete;

  // Only a failure of the platform's formatting (out of memory) raises: a CQException with the
  // system's text for the failure and its code, in one entry of its own (no frame entry).
  static CQWString GUIDToString(REFGUID rguid);
};
