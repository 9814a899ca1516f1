#include "qcompat/kernel/internal/objectsecurity.h"

#include <cstddef>
#include <cstring>

#include "qcompat/base/errorcodes.h"

namespace qcompat {

const GENERIC_MAPPING kMutexMapping = {STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
                                       STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTANT_ALL_ACCESS};
const GENERIC_MAPPING kEventMapping = {STANDARD_RIGHTS_READ | EVENT_QUERY_STATE,
                                       STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,
                                       STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, EVENT_ALL_ACCESS};

bool SidIsValid(const void* sid) {
  if (!sid) return false;
  const SID* s = static_cast<const SID*>(sid);
  return s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

bool SidIsWorld(const void* sid) {
  static const BYTE kWorld[6] = SECURITY_WORLD_SID_AUTHORITY;
  const SID* s = static_cast<const SID*>(sid);
  return SidIsValid(sid) && s->SubAuthorityCount == 1 &&
         std::memcmp(s->IdentifierAuthority.Value, kWorld, 6) == 0 && s->SubAuthority[0] == SECURITY_WORLD_RID;
}

bool AclIsValid(const ACL* acl) {
  if (!acl || acl->AclRevision < ACL_REVISION || acl->AclRevision > ACL_REVISION_DS) return false;
  if (acl->AclSize < sizeof(ACL)) return false;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return false;
    const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(base + offset);
    // Entries keep DWORD alignment, so that the SIDs inside them can be read in place.
    if (header->AceSize < sizeof(ACE_HEADER) || header->AceSize % sizeof(DWORD) != 0 ||
        offset + header->AceSize > acl->AclSize) {
      return false;
    }
    offset += header->AceSize;
  }
  return true;
}

DWORD ResolveDesiredAccess(DWORD desired, const GENERIC_MAPPING& mapping, DWORD allowed) {
  DWORD access = desired & ~ACCESS_SYSTEM_SECURITY;
  if (access & MAXIMUM_ALLOWED) access = (access & ~MAXIMUM_ALLOWED) | allowed;
  GENERIC_MAPPING copy = mapping;
  MapGenericMask(&access, &copy);
  return access;
}

DWORD EvaluateObjectSecurity(const SECURITY_ATTRIBUTES* attributes, const GENERIC_MAPPING& mapping,
                             ObjectSecurity& out) {
  out = ObjectSecurity{};
  if (!attributes || !attributes->lpSecurityDescriptor) return ERROR_SUCCESS;
  const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE)) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  if (!(sd->Control & SE_DACL_PRESENT)) return ERROR_SUCCESS;
  if (!sd->Dacl) {
    out.dacl = DaclState::Null;
    out.mode = 0666;
    return ERROR_SUCCESS;
  }
  if (!AclIsValid(sd->Dacl)) return ERROR_INVALID_ACL;

  // Entries apply in order: a right denied before it is allowed stays denied.
  DWORD allowed = 0, denied = 0;
  const BYTE* base = reinterpret_cast<const BYTE*>(sd->Dacl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < sd->Dacl->AceCount; ++i) {
    const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(base + offset);
    offset += header->AceSize;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    const size_t sid_offset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
    if (header->AceSize < sid_offset + offsetof(SID, SubAuthority)) continue;
    const ACCESS_ALLOWED_ACE* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    const SID* sid = reinterpret_cast<const SID*>(&ace->SidStart);
    if (header->AceSize < sid_offset + offsetof(SID, SubAuthority) + sid->SubAuthorityCount * sizeof(DWORD)) {
      continue;
    }
    if (!SidIsWorld(sid)) continue;
    DWORD mask = ace->Mask;
    GENERIC_MAPPING copy = mapping;
    MapGenericMask(&mask, &copy);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE)
      allowed |= mask & ~denied;
    else
      denied |= mask & ~allowed;
  }
  out.dacl = DaclState::Explicit;
  out.world_access = allowed;
  out.mode = allowed ? 0666 : 0600;
  return ERROR_SUCCESS;
}

}  // namespace qcompat
