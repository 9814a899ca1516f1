// Moving, deleting, copying, directories and the read-only attribute.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::WinPath;

namespace {

class FileOperations : public ::testing::Test {
 protected:
  std::u16string P(const std::string& name) const { return WinPath(tmp_.path() / name); }
  fs::path Posix(const std::string& name) const { return tmp_.path() / name; }

  testsupport::TempDir tmp_;
};

TEST_F(FileOperations, MoveOntoAnExistingFileFailsUnlessReplacing) {
  fstest::WriteBytes(Posix("src"), "new");
  fstest::WriteBytes(Posix("dst"), "old");
  EXPECT_FALSE(MoveFileW(P("src").c_str(), P("dst").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(fstest::ReadBytes(Posix("dst")), "old");
  EXPECT_EQ(fstest::ReadBytes(Posix("src")), "new");

  ASSERT_TRUE(MoveFileExW(P("src").c_str(), P("dst").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(fstest::ReadBytes(Posix("dst")), "new");
  EXPECT_FALSE(fs::exists(Posix("src")));
}

TEST_F(FileOperations, MoveWorksAcrossDirectories) {
  fs::create_directories(Posix("a"));
  fs::create_directories(Posix("b"));
  fstest::WriteBytes(Posix("a/f"), "x");
  ASSERT_TRUE(MoveFileW(P("a/f").c_str(), P("b/g").c_str()));
  EXPECT_EQ(fstest::ReadBytes(Posix("b/g")), "x");
  EXPECT_FALSE(fs::exists(Posix("a/f")));
}

TEST_F(FileOperations, MoveFileCopiesAFileToAnotherFileSystemWhereMoveFileExNeedsTheFlag) {
  std::unique_ptr<testsupport::TempDir> other;
  {
    testsupport::ScopedEnv shm("TMPDIR", "/dev/shm");
    if (fs::is_directory("/dev/shm")) other = std::make_unique<testsupport::TempDir>();
  }
  struct stat here, there;
  if (!other || ::stat(tmp_.str().c_str(), &here) != 0 || ::stat(other->str().c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  const std::u16string target = WinPath(other->path() / "moved");
  fstest::WriteBytes(Posix("f"), "data");
  EXPECT_FALSE(MoveFileExW(P("f").c_str(), target.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(fs::exists(Posix("f")));

  ASSERT_TRUE(MoveFileW(P("f").c_str(), target.c_str()));
  EXPECT_EQ(fstest::ReadBytes(other->path() / "moved"), "data");
  EXPECT_FALSE(fs::exists(Posix("f")));
}

TEST_F(FileOperations, FailingOperationsGiveThePlatformsErrors) {
  fs::create_directories(Posix("dir/inner"));
  fstest::WriteBytes(Posix("file"), "x");
  fstest::WriteBytes(Posix("ro"), "x");
  fstest::MakeReadOnly(Posix("ro"));
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"move of a missing file", [&] { return MoveFileW(P("missing").c_str(), P("x").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"move into a missing directory", [&] { return MoveFileW(P("file").c_str(), P("nodir/x").c_str()); },
       ERROR_PATH_NOT_FOUND},
      {"replacing a read-only file",
       [&] { return MoveFileExW(P("file").c_str(), P("ro").c_str(), MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
      {"replacing a directory",
       [&] { return MoveFileExW(P("file").c_str(), P("dir").c_str(), MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
      {"delete of a missing file", [&] { return DeleteFileW(P("missing").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete in a missing directory", [&] { return DeleteFileW(P("nodir/x").c_str()); }, ERROR_PATH_NOT_FOUND},
      {"delete of a directory", [&] { return DeleteFileW(P("dir").c_str()); }, ERROR_ACCESS_DENIED},
      {"delete of a read-only file", [&] { return DeleteFileW(P("ro").c_str()); }, ERROR_ACCESS_DENIED},
      {"existing directory", [&] { return CreateDirectoryW(P("dir").c_str(), nullptr); }, ERROR_ALREADY_EXISTS},
      {"directory in a missing one", [&] { return CreateDirectoryW(P("nodir/x").c_str(), nullptr); },
       ERROR_PATH_NOT_FOUND},
      {"removing a full directory", [&] { return RemoveDirectoryW(P("dir").c_str()); }, ERROR_DIR_NOT_EMPTY},
      {"removing a file as a directory", [&] { return RemoveDirectoryW(P("file").c_str()); }, ERROR_DIRECTORY},
      {"copy onto an existing file", [&] { return CopyFileW(P("file").c_str(), P("ro").c_str(), TRUE); },
       ERROR_FILE_EXISTS},
      {"copy onto a read-only file", [&] { return CopyFileW(P("file").c_str(), P("ro").c_str(), FALSE); },
       ERROR_ACCESS_DENIED},
      {"delayed move", [&] { return MoveFileExW(P("file").c_str(), P("x").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT); },
       ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(fs::exists(Posix("ro")));
  EXPECT_TRUE(fs::exists(Posix("file")));
}

TEST_F(FileOperations, ReadOnlyAttributeFollowsTheOwnersWritePermission) {
  fstest::WriteBytes(Posix("f"), "x");
  EXPECT_EQ(GetFileAttributesW(P("f").c_str()), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(P("f").c_str()), DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY});
  EXPECT_FALSE(fstest::Open(P("f"), GENERIC_WRITE, 0).valid());
  EXPECT_EQ(_waccess(P("f").c_str(), 2), -1);

  // The run-time's chmod with _S_IWRITE clears it again, as file utilities do before deleting.
  ASSERT_EQ(_wchmod(P("f").c_str(), _S_IWRITE), 0);
  EXPECT_EQ(GetFileAttributesW(P("f").c_str()), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_TRUE(DeleteFileW(P("f").c_str()));
}

TEST_F(FileOperations, AttributesOfDirectoriesAndMissingNames) {
  fs::create_directory(Posix("d"));
  EXPECT_EQ(GetFileAttributesW(P("d").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesW(P("d/").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesW(P("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(P("missing/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  fstest::WriteBytes(Posix("f"), "12345");
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(P("f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_ARCHIVE});
}

TEST_F(FileOperations, DirectoriesAreMadeAndRemoved) {
  ASSERT_TRUE(CreateDirectoryW(P("new").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(Posix("new")));
  ASSERT_TRUE(RemoveDirectoryW(P("new").c_str()));
  EXPECT_FALSE(fs::exists(Posix("new")));
}

TEST_F(FileOperations, CopyKeepsContentAndReadOnlyAttribute) {
  fstest::WriteBytes(Posix("src"), std::string(100000, 'z'));
  fstest::MakeReadOnly(Posix("src"));
  ASSERT_TRUE(CopyFileW(P("src").c_str(), P("dst").c_str(), TRUE));
  EXPECT_EQ(fstest::ReadBytes(Posix("dst")), std::string(100000, 'z'));
  EXPECT_TRUE(GetFileAttributesW(P("dst").c_str()) & FILE_ATTRIBUTE_READONLY);
}

}  // namespace
