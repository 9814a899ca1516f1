// Kernel object names and the POSIX shared-memory names that stand for them. Not exported.
//
// "Global\" (exact case) names the machine-wide namespace, whose storage names begin with
// "/qcompat.k.". "Local\", and a name without prefix, names the account's own namespace, as the
// platform's session namespace is the session's: "/qcompat.u<uid>.". Shared memory itself has one
// namespace that every account may create names in, so an object found under an account's name
// that is not the account's (or root's) is refused when opened (sharedobject.h). The rest of the
// name, at most MAX_PATH UTF-16 units and case-sensitive as on the platform, is written in UTF-8
// with every byte other than an ASCII letter, digit, '-', '_' or '.' escaped as %XX. A result
// longer than a file name may be keeps its beginning and ends with '~' and a 64-bit hash of the
// whole name; '~' never appears in an unhashed name, and the object keeps the full name, so that
// two names sharing a shortened form are told apart on opening.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat {

struct KernelObjectName {
  std::u16string name;      // the name without its namespace prefix, as the object records it
  std::string storage;      // the shared-memory name, with its leading '/'
  bool local = false;       // in the account's own namespace
};

// ERROR_SUCCESS, ERROR_INVALID_NAME for a name that is empty after its prefix, or
// ERROR_FILENAME_EXCED_RANGE for one longer than MAX_PATH.
DWORD MapKernelObjectName(LPCWSTR lpName, KernelObjectName& out);

}  // namespace qcompat
