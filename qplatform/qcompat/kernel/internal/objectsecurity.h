// What a named object's security attributes mean here. Not exported.
//
// Only the world SID (Everyone) is understood, since accounts of this machine are not SIDs:
//  - no descriptor, or one without a DACL: the platform's default, the creating account only:
//    file mode 0600 (root, whom the platform's default would let in, is refused: sharedobject.h);
//  - a null DACL: everyone, every right: 0666;
//  - a DACL: what its entries for the world SID allow (denials in order honoured; entries for
//    other SIDs grant nothing here); 0666 when that is anything, else 0600 (an empty DACL).
// The mode is set with fchmod, since the umask would narrow it. The rights themselves are checked
// when another handle opens the object.
#pragma once

#include <sys/types.h>

#include "qcompat/base/types.h"
#include "qcompat/kernel/security.h"

namespace qcompat {

enum class DaclState : DWORD { Default = 0, Null = 1, Explicit = 2 };

struct ObjectSecurity {
  DaclState dacl = DaclState::Default;
  DWORD world_access = 0;  // with DaclState::Explicit, generic rights mapped
  mode_t mode = 0600;
};

// ERROR_SUCCESS, or ERROR_INVALID_SECURITY_DESCR / ERROR_INVALID_ACL for a malformed one.
DWORD EvaluateObjectSecurity(const SECURITY_ATTRIBUTES* attributes, const GENERIC_MAPPING& mapping,
                             ObjectSecurity& out);

// The rights an opener asked for, generic rights mapped and MAXIMUM_ALLOWED resolved against
// `allowed`; ACCESS_SYSTEM_SECURITY is dropped (no object here has a SACL).
DWORD ResolveDesiredAccess(DWORD desired, const GENERIC_MAPPING& mapping, DWORD allowed);

extern const GENERIC_MAPPING kMutexMapping;
extern const GENERIC_MAPPING kEventMapping;

// Helpers shared by the security calls.
bool SidIsValid(const void* sid);
bool SidIsWorld(const void* sid);
bool AclIsValid(const ACL* acl);

}  // namespace qcompat
