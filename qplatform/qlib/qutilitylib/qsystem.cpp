#include "qlib/qutilitylib/qsystem.h"

#include <cwctype>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qsystem")

namespace {

constexpr LPCWSTR kGlobalPrefix = _T("Global\\");
constexpr size_t kGlobalPrefixLength = 7;
// The name part that still fits in MAX_PATH after the prefix.
constexpr size_t kMaxNamePart = MAX_PATH - kGlobalPrefixLength;

// Both rights a process needs to wait for a mutex and release it; nothing to change its security.
constexpr DWORD kSharedMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

}  // namespace

void CQSystem::MakeKernelObjectName(CQWString& strName) {
  QGuard(_T("CQSystem::MakeKernelObjectName"), QSOURCEFILE, __LINE__, [&] {
    CQWString name(strName.size(), _T('_'));
    for (size_t i = 0; i < strName.size(); ++i) {
      const WCHAR c = strName[i];
      if (iswalnum(c)) name[i] = static_cast<WCHAR>(towupper(c));
    }
    // The end of a path holds its file name, which tells objects apart best: the start goes.
    if (name.size() > kMaxNamePart) name.erase(0, name.size() - kMaxNamePart);
    strName = kGlobalPrefix + name;
  });
}

void CQSystem::MakeKernelObjectSecurity(SECURITY_ATTRIBUTES& attributes, SECURITY_DESCRIPTOR& descriptor,
                                        CQKernelObjectDacl& dacl) noexcept {
  attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = FALSE;

  DWORD cbSid = sizeof(dacl.sid);
  PACL pAcl = reinterpret_cast<PACL>(dacl.acl);
  const bool built =
      InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      CreateWellKnownSid(WinWorldSid, nullptr, dacl.sid, &cbSid) &&
      InitializeAcl(pAcl, sizeof(dacl.acl), ACL_REVISION) &&
      AddAccessAllowedAce(pAcl, ACL_REVISION, kSharedMutexAccess, dacl.sid) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, pAcl, FALSE);
  // A half-built descriptor could deny everybody: better the process's default security.
  if (built) attributes.lpSecurityDescriptor = &descriptor;
}
