// The user's own temporary folder, which GetTempPathW answers when TMP, TEMP and TMPDIR name none:
// never the shared /tmp itself, nor a folder another account may enter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "qcompat/base/base.h"
#include "qcompat/fs/fs.h"
#include "support/other_account.h"
#include "support/temp_state.h"

namespace fs = std::filesystem;

namespace {

// TMP, TEMP and TMPDIR unset, and XDG_RUNTIME_DIR as given, for the scope.
class TemporaryEnvironment {
 public:
  explicit TemporaryEnvironment(const std::optional<std::string>& runtime)
      : tmp_("TMP", ""), temp_("TEMP", ""), tmpdir_("TMPDIR", ""), runtime_("XDG_RUNTIME_DIR", runtime.value_or("")) {
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) ::unsetenv(name);
    if (!runtime) ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  testsupport::ScopedEnv tmp_, temp_, tmpdir_, runtime_;
};

// GetTempPathW's answer as a POSIX path without the trailing separator, or nothing when it fails.
std::optional<std::string> TempPath() {
  WCHAR buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  std::string path;
  for (DWORD i = 0; i + 1 < n; ++i) path += buffer[i] == u'\\' ? '/' : static_cast<char>(buffer[i]);
  return path;
}

std::string AccountFolder() { return "/tmp/qcompat-" + std::to_string(::geteuid()); }

TEST(UserTemporaryFolder, IsTheRuntimeFolderWhenItIsTheAccountsAlone) {
  testsupport::TempDir runtime("qcompat-runtime");  // mode 0700, this account's
  const TemporaryEnvironment env(runtime.str());
  EXPECT_EQ(TempPath(), runtime.str());
}

TEST(UserTemporaryFolder, OtherwiseIsAFolderOfTheAccountsOwnNeverTheSharedTmp) {
  testsupport::TempDir shared("qcompat-runtime");
  ASSERT_EQ(::chmod(shared.path().c_str(), 0755), 0);
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(shared.str()), std::optional<std::string>("rel")}) {
    const TemporaryEnvironment env(runtime);
    EXPECT_EQ(TempPath(), AccountFolder()) << runtime.value_or("(unset)");
    struct stat st {};
    ASSERT_EQ(::lstat(AccountFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST(UserTemporaryFolder, RuntimeFolderOfAnotherAccountIsPassedOver) {
  KEVENT_SKIP_UNLESS_ROOT();
  testsupport::TempDir runtime("qcompat-runtime");
  ASSERT_EQ(::chown(runtime.path().c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0);
  const TemporaryEnvironment env(runtime.str());
  EXPECT_EQ(TempPath(), AccountFolder());
}

TEST(UserTemporaryFolder, FolderAnotherAccountMadeFirstOrOthersMayEnterIsRefused) {
  KEVENT_SKIP_UNLESS_ROOT();
  // The other account's folder, squatted by root or left open: the other account must not use it.
  const fs::path folder = "/tmp/qcompat-" + std::to_string(testsupport::kOtherUid);
  if (::mkdir(folder.c_str(), 0700) != 0) GTEST_SKIP() << folder << " is in use";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
  };
  const Case cases[] = {
      {"made by another account", 0, 0777},
      {"the account's own, but others may enter it", testsupport::kOtherUid, 0755},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chown(folder.c_str(), c.owner, testsupport::kOtherGid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(testsupport::RunAsOtherAccount([] {
                const TemporaryEnvironment env(std::nullopt);
                WCHAR buffer[MAX_PATH + 1];
                return GetTempPathW(MAX_PATH + 1, buffer) == 0 && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
              }),
              0)
        << c.what;
  }
  fs::remove(folder);
}

}  // namespace
