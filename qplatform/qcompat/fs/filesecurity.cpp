// GetSecurityInfo for file handles: the file's owner, as the account's SID (accountsid.h).
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/text.h"
#include "qcompat/fs/internal/fileobject.h"
#include "qcompat/kernel/internal/accountsid.h"
#include "qcompat/kernel/kernel.h"

QCOMPAT_API DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                         PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                         PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  using namespace qcompat;
  if (ObjectType != SE_FILE_OBJECT || SecurityInfo != OWNER_SECURITY_INFORMATION || ppsidGroup || ppDacl || ppSacl) {
    return ERROR_NOT_SUPPORTED;
  }
  // The descriptor holds what the other pointers point at, so the platform requires it.
  if (!ppSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  const auto file = LookupFile(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return Win32ErrorFromErrno(errno);

  // One block: the descriptor, then the owner's SID it points at.
  void* block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(SECURITY_DESCRIPTOR) + kAccountSidLength);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  auto* descriptor = new (block) SECURITY_DESCRIPTOR{};
  descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  descriptor->Owner = descriptor + 1;
  WriteAccountSid(st.st_uid, descriptor->Owner);
  if (ppsidOwner) *ppsidOwner = descriptor->Owner;
  *ppSecurityDescriptor = descriptor;
  return ERROR_SUCCESS;
}
