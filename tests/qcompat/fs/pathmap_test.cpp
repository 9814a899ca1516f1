// How platform path names reach the file system: every case creates a file through CreateFileW and
// looks where it landed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::W;
using fstest::WinPath;

namespace {

class PathMapping : public ::testing::Test {
 protected:
  PathMapping()
      : drive_(tmp_.path() / "driveq"),
        driveEnv_("QCOMPAT_DRIVE_Q", drive_.string() + "/"),
        unsetDriveR_("QCOMPAT_DRIVE_R", "") {
    ::unsetenv("QCOMPAT_DRIVE_R");
    fs::create_directories(drive_ / "sub");
    fs::create_directories(tmp_.path() / "cwd" / "sub");
    oldCwd_ = fs::current_path();
    fs::current_path(tmp_.path() / "cwd");
  }
  ~PathMapping() override { fs::current_path(oldCwd_); }

  // "{tmp}" in a case stands for the temporary directory in the platform's form, "{tmp/}" for its
  // POSIX form.
  std::u16string Expand(const std::string& text) const {
    std::string out = text;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tmp}", fstest::Narrow(WinPath(tmp_.path()))},
                              std::pair<std::string, std::string>{"{tmp/}", tmp_.str()}}) {
      for (std::size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, key.size(), value);
    }
    return W(out);
  }

  testsupport::TempDir tmp_;
  fs::path drive_;
  testsupport::ScopedEnv driveEnv_;
  testsupport::ScopedEnv unsetDriveR_;
  fs::path oldCwd_;
};

TEST_F(PathMapping, NamesLandWhereTheRulesSay) {
  struct Case {
    const char* input;
    const char* landsAt;  // below the temporary directory
  };
  const std::vector<Case> cases = {
      {"Q:\\c1", "driveq/c1"},                    // drive below QCOMPAT_DRIVE_Q
      {"q:\\c2", "driveq/c2"},                    // drive letter in either case
      {"Q:/sub/c3", "driveq/sub/c3"},             // forward slashes separate too
      {"Q:c4", "driveq/c4"},                      // drive-relative form is below the drive root
      {"Q:\\..\\..\\c5", "driveq/c5"},            // ".." stops at the drive root
      {"Q:\\sub\\.\\..\\c6", "driveq/c6"},        // "." and ".." resolved by name
      {"\\\\?\\Q:\\sub\\c7", "driveq/sub/c7"},    // long-path prefix dropped
      {"Q:\\sub\\\\c8", "driveq/sub/c8"},         // repeated separators
      {"{tmp}\\cwd\\c9", "cwd/c9"},               // rooted at a backslash: the POSIX root
      {"{tmp/}/cwd/c10", "cwd/c10"},              // a POSIX absolute path stays itself
      {"c11", "cwd/c11"},                         // relative to the working directory
      {"sub\\c12", "cwd/sub/c12"},                //
      {"..\\cwd\\sub\\c13", "cwd/sub/c13"},       // relative paths may climb
      {"R:{tmp}\\cwd\\c14", "cwd/c14"},           // a drive without its variable is the POSIX root
      {"\\\\?\\R:{tmp}\\cwd\\c15", "cwd/c15"},    //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::u16string input = Expand(c.input);
    fstest::Handle h = fstest::Open(input, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(h.valid()) << "error " << GetLastError();
    EXPECT_TRUE(fs::is_regular_file(tmp_.path() / c.landsAt));
  }
}

TEST_F(PathMapping, UnservedAndMalformedNamesAreRefused) {
  struct Case {
    const char* input;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"\\\\server\\share\\f", ERROR_BAD_NETPATH},
      {"//server/share/f", ERROR_BAD_NETPATH},
      {"\\\\?\\UNC\\server\\share\\f", ERROR_BAD_NETPATH},
      {"\\\\?\\unc\\server\\share\\f", ERROR_BAD_NETPATH},
      {"", ERROR_PATH_NOT_FOUND},
      {"Q:\\bad<name", ERROR_INVALID_NAME},
      {"Q:\\bad|name", ERROR_INVALID_NAME},
      {"Q:\\stream:name", ERROR_INVALID_NAME},
      {"Q:\\wild*", ERROR_INVALID_NAME},
      {"Q:\\wild?", ERROR_INVALID_NAME},
      {"Q:\\missing\\f", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetLastError(0);
    fstest::Handle h = fstest::Open(Expand(c.input), GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_FALSE(h.valid());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(fs::exists(drive_ / "missing"));
}

TEST_F(PathMapping, NamesAreCaseSensitive) {
  fstest::WriteBytes(drive_ / "Case.txt", "x");
  EXPECT_NE(GetFileAttributesW(u"Q:\\Case.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"Q:\\case.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PathMapping, NullNameIsAnInvalidParameter) {
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
