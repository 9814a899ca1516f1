// Whose a file is: GetSecurityInfo's owner of a file handle, compared with the account of the
// process's token, as a caller checks that a file it found is its own.
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "fs_test_util.h"
#include "qcompat/kernel/kernel.h"
#include "support/other_account.h"

namespace fs = std::filesystem;
using fstest::WinPath;

namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalBlock = std::unique_ptr<void, LocalFreer>;

// The token's user SID, in the buffer GetTokenInformation filled.
std::vector<BYTE> TokenUserBuffer() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
  EXPECT_TRUE(CloseHandle(token));
  return buffer;
}

PSID UserSid(std::vector<BYTE>& buffer) { return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid; }

class FileSecurity : public ::testing::Test {
 protected:
  // The owner SID of the file, in the descriptor that holds it.
  PSID OwnerOf(const fs::path& file, LocalBlock& descriptor) {
    fstest::Handle handle = fstest::Open(WinPath(file), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_TRUE(handle.valid());
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    EXPECT_EQ(GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &raw),
              static_cast<DWORD>(ERROR_SUCCESS));
    descriptor.reset(raw);
    return owner;
  }

  testsupport::TempDir dir_;
};

TEST_F(FileSecurity, OwnerOfAFileThisAccountMadeIsTheTokensUser) {
  const fs::path file = dir_.path() / "mine";
  fstest::WriteBytes(file, "x");
  std::vector<BYTE> user = TokenUserBuffer();
  LocalBlock descriptor;
  const PSID owner = OwnerOf(file, descriptor);
  ASSERT_TRUE(IsValidSid(owner));
  EXPECT_TRUE(EqualSid(owner, UserSid(user)));
}

TEST_F(FileSecurity, OwnerOfAnotherAccountsFileIsAnotherSid) {
  KEVENT_SKIP_UNLESS_ROOT();
  const fs::path file = dir_.path() / "theirs";
  fstest::WriteBytes(file, "x");
  ASSERT_EQ(::chown(file.c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0);
  std::vector<BYTE> user = TokenUserBuffer();
  LocalBlock descriptor;
  const PSID owner = OwnerOf(file, descriptor);
  ASSERT_TRUE(IsValidSid(owner));
  EXPECT_FALSE(EqualSid(owner, UserSid(user)));
  // S-1-22-1-<uid>: the account's number is its last part.
  const SID* sid = static_cast<const SID*>(owner);
  ASSERT_EQ(sid->SubAuthorityCount, 2);
  const auto* rids = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(sid) + offsetof(SID, SubAuthority));
  EXPECT_EQ(rids[1], DWORD{testsupport::kOtherUid});
}

TEST_F(FileSecurity, RequestsThatAreNotServedFailWithThePlatformsErrors) {
  const fs::path file = dir_.path() / "file";
  fstest::WriteBytes(file, "x");
  fstest::Handle handle = fstest::Open(WinPath(file), GENERIC_READ, FILE_SHARE_READ);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetSecurityInfo(reinterpret_cast<HANDLE>(0x7777), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(handle.get(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
