// The calling process's access token, which names its account (accountsid.h).
#include <unistd.h>

#include <cstring>
#include <memory>

#include "qcompat/base/lasterror.h"
#include "qcompat/kernel/internal/accountsid.h"
#include "qcompat/kernel/internal/handletable.h"
#include "qcompat/kernel/kernel.h"

namespace qcompat {
namespace {

constexpr BYTE kUnixUserAuthority[6] = {0, 0, 0, 0, 0, 22};
constexpr DWORD kUnixUserRid = 1;

class TokenObject final : public HandleObject {
 public:
  explicit TokenObject(unsigned uid) : uid_(uid) {}
  HandleKind Kind() const override { return HandleKind::Other; }
  unsigned uid() const { return uid_; }

 private:
  const unsigned uid_;  // the effective user when the token was opened
};

}  // namespace

void WriteAccountSid(unsigned uid, void* sid) {
  SID* s = static_cast<SID*>(sid);
  s->Revision = SID_REVISION;
  s->SubAuthorityCount = 2;
  std::memcpy(s->IdentifierAuthority.Value, kUnixUserAuthority, sizeof kUnixUserAuthority);
  const DWORD rids[2] = {kUnixUserRid, static_cast<DWORD>(uid)};
  std::memcpy(reinterpret_cast<BYTE*>(sid) + offsetof(SID, SubAuthority), rids, sizeof rids);
}

}  // namespace qcompat

QCOMPAT_API BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  (void)DesiredAccess;  // a token only tells who it stands for here; nothing can be changed in it
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ProcessHandle != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *TokenHandle = qcompat::InsertHandle(std::make_shared<qcompat::TokenObject>(::geteuid()));
  return *TokenHandle ? TRUE : FALSE;
}

QCOMPAT_API BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                            LPVOID TokenInformation, DWORD TokenInformationLength,
                                            PDWORD ReturnLength) {
  using namespace qcompat;
  auto token = std::dynamic_pointer_cast<TokenObject>(LookupHandle(TokenHandle));
  if (!token) {
    SetInvalidHandleError();
    return FALSE;
  }
  if (TokenInformationClass != TokenUser || !ReturnLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr DWORD kNeeded = sizeof(TOKEN_USER) + kAccountSidLength;
  *ReturnLength = kNeeded;
  if (!TokenInformation || TokenInformationLength < kNeeded) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  TOKEN_USER* user = static_cast<TOKEN_USER*>(TokenInformation);
  user->User.Sid = user + 1;
  user->User.Attributes = 0;
  WriteAccountSid(token->uid(), user->User.Sid);
  return TRUE;
}
