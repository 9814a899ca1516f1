// SIDs, ACLs, security descriptors and generic rights, in the platform's binary layouts.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/internal/objectsecurity.h"

namespace {

DWORD SidLength(BYTE sub_authorities) { return offsetof(SID, SubAuthority) + sub_authorities * sizeof(DWORD); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

struct WellKnownSid {
  WELL_KNOWN_SID_TYPE type;
  BYTE authority;
  BYTE count;
  DWORD rids[2];
};

constexpr WellKnownSid kWellKnownSids[] = {
    {WinNullSid, 0, 1, {SECURITY_NULL_RID}},
    {WinWorldSid, 1, 1, {SECURITY_WORLD_RID}},
    {WinLocalSid, 2, 1, {SECURITY_LOCAL_RID}},
    {WinCreatorOwnerSid, 3, 1, {SECURITY_CREATOR_OWNER_RID}},
    {WinCreatorGroupSid, 3, 1, {SECURITY_CREATOR_GROUP_RID}},
    {WinAuthenticatedUserSid, 5, 1, {SECURITY_AUTHENTICATED_USER_RID}},
    {WinLocalSystemSid, 5, 1, {SECURITY_LOCAL_SYSTEM_RID}},
    {WinBuiltinAdministratorsSid, 5, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}},
    {WinBuiltinUsersSid, 5, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}},
};

BOOL AddAce(PACL pAcl, DWORD dwAceRevision, BYTE type, DWORD AccessMask, PSID pSid) {
  if (!qcompat::AclIsValid(pAcl)) return Fail(ERROR_INVALID_ACL);
  if (!qcompat::SidIsValid(pSid)) return Fail(ERROR_INVALID_SID);
  if (dwAceRevision < ACL_REVISION || dwAceRevision > ACL_REVISION_DS) return Fail(ERROR_INVALID_PARAMETER);
  BYTE* base = reinterpret_cast<BYTE*>(pAcl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < pAcl->AceCount; ++i) offset += reinterpret_cast<ACE_HEADER*>(base + offset)->AceSize;
  const DWORD sid_length = GetLengthSid(pSid);
  const size_t ace_size = offsetof(ACCESS_ALLOWED_ACE, SidStart) + sid_length;
  if (offset + ace_size > pAcl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(base + offset);
  ace->Header.AceType = type;
  ace->Header.AceFlags = 0;
  ace->Header.AceSize = static_cast<WORD>(ace_size);
  ace->Mask = AccessMask;
  std::memcpy(&ace->SidStart, pSid, sid_length);
  pAcl->AceCount++;
  if (pAcl->AclRevision < dwAceRevision) pAcl->AclRevision = static_cast<BYTE>(dwAceRevision);
  return TRUE;
}

}  // namespace

QCOMPAT_API void WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping) {
  DWORD mask = *AccessMask;
  if (mask & GENERIC_READ) mask |= GenericMapping->GenericRead;
  if (mask & GENERIC_WRITE) mask |= GenericMapping->GenericWrite;
  if (mask & GENERIC_EXECUTE) mask |= GenericMapping->GenericExecute;
  if (mask & GENERIC_ALL) mask |= GenericMapping->GenericAll;
  *AccessMask = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

QCOMPAT_API BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                                 BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                                 DWORD nSubAuthority1, DWORD nSubAuthority2,
                                                 DWORD nSubAuthority3, DWORD nSubAuthority4,
                                                 DWORD nSubAuthority5, DWORD nSubAuthority6,
                                                 DWORD nSubAuthority7, PSID* pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  SID* sid = static_cast<SID*>(std::malloc(SidLength(nSubAuthorityCount)));
  if (!sid) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  const DWORD rids[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = nSubAuthorityCount;
  sid->IdentifierAuthority = *pIdentifierAuthority;
  std::memcpy(sid->SubAuthority, rids, nSubAuthorityCount * sizeof(DWORD));
  *pSid = sid;
  return TRUE;
}

QCOMPAT_API PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

QCOMPAT_API BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID, PSID pSid, DWORD* cbSid) {
  if (!cbSid) return Fail(ERROR_INVALID_PARAMETER);
  for (const WellKnownSid& known : kWellKnownSids) {
    if (known.type != WellKnownSidType) continue;
    const DWORD needed = SidLength(known.count);
    if (!pSid || *cbSid < needed) {
      *cbSid = needed;
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    SID* sid = static_cast<SID*>(pSid);
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = known.count;
    std::memset(sid->IdentifierAuthority.Value, 0, 6);
    sid->IdentifierAuthority.Value[5] = known.authority;
    std::memcpy(sid->SubAuthority, known.rids, known.count * sizeof(DWORD));
    *cbSid = needed;
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

QCOMPAT_API BOOL WINAPI IsValidSid(PSID pSid) { return qcompat::SidIsValid(pSid) ? TRUE : FALSE; }

QCOMPAT_API BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!qcompat::SidIsValid(pSid1) || !qcompat::SidIsValid(pSid2)) return Fail(ERROR_INVALID_SID);
  const DWORD length = GetLengthSid(pSid1);
  SetLastError(ERROR_SUCCESS);
  return length == GetLengthSid(pSid2) && std::memcmp(pSid1, pSid2, length) == 0;
}

QCOMPAT_API DWORD WINAPI GetLengthSid(PSID pSid) { return SidLength(static_cast<SID*>(pSid)->SubAuthorityCount); }

QCOMPAT_API BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  if (!pAcl) return Fail(ERROR_INVALID_PARAMETER);
  if (nAclLength < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (nAclLength > 0xFFFF || dwAclRevision < ACL_REVISION || dwAclRevision > ACL_REVISION_DS) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
  pAcl->Sbz1 = 0;
  pAcl->AclSize = static_cast<WORD>(nAclLength & ~DWORD{3});  // entries stay DWORD-aligned
  pAcl->AceCount = 0;
  pAcl->Sbz2 = 0;
  return TRUE;
}

QCOMPAT_API BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, AccessMask, pSid);
}

QCOMPAT_API BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, AccessMask, pSid);
}

QCOMPAT_API BOOL WINAPI IsValidAcl(PACL pAcl) { return qcompat::AclIsValid(pAcl) ? TRUE : FALSE; }

QCOMPAT_API BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) return Fail(ERROR_INVALID_PARAMETER);
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

QCOMPAT_API BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent,
                                                  PACL pDacl, BOOL bDaclDefaulted) {
  if (!pSecurityDescriptor) return Fail(ERROR_INVALID_PARAMETER);
  SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  if (sd->Control & SE_SELF_RELATIVE) return Fail(ERROR_INVALID_SECURITY_DESCR);
  sd->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = pDacl;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

QCOMPAT_API BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                                  PACL* pDacl, LPBOOL lpbDaclDefaulted) {
  if (!pSecurityDescriptor || !lpbDaclPresent || !pDacl || !lpbDaclDefaulted) return Fail(ERROR_INVALID_PARAMETER);
  const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  if (sd->Control & SE_SELF_RELATIVE) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *lpbDaclPresent = (sd->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
  if (*lpbDaclPresent) {
    *pDacl = sd->Dacl;
    *lpbDaclDefaulted = (sd->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  }
  return TRUE;
}

QCOMPAT_API BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE)) {
    return Fail(ERROR_INVALID_SECURITY_DESCR);
  }
  if ((sd->Control & SE_DACL_PRESENT) && sd->Dacl && !qcompat::AclIsValid(sd->Dacl)) {
    return Fail(ERROR_INVALID_SECURITY_DESCR);
  }
  return TRUE;
}
