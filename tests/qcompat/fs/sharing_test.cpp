// Sharing modes between handles of one process, and the delete rule of moving and deleting.
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::Handle;
using fstest::Open;
using fstest::WinPath;

namespace {

constexpr DWORD kRead = FILE_SHARE_READ;
constexpr DWORD kWrite = FILE_SHARE_WRITE;
constexpr DWORD kDelete = FILE_SHARE_DELETE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

class Sharing : public ::testing::Test {
 protected:
  Sharing() { fstest::WriteBytes(file_, "content"); }
  std::u16string Path() const { return WinPath(file_); }

  testsupport::TempDir tmp_;
  fs::path file_ = tmp_.path() / "shared.txt";
};

TEST_F(Sharing, SecondHandleMustFitTheFirstsSharingAndViceVersa) {
  struct Case {
    const char* what;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  const std::vector<Case> cases = {
      {"writer sharing read keeps a writer out", kReadWrite, kRead, GENERIC_WRITE, kRead | kWrite, false},
      {"writer sharing read lets a reader in", kReadWrite, kRead, GENERIC_READ, kRead | kWrite, true},
      {"reader must share the first's writing", kReadWrite, kRead, GENERIC_READ, kRead, false},
      {"two readers sharing read", GENERIC_READ, kRead, GENERIC_READ, kRead, true},
      {"second reader not sharing read", GENERIC_READ, kRead | kWrite, GENERIC_READ, kWrite, false},
      {"two writers sharing both", GENERIC_WRITE, kRead | kWrite, GENERIC_WRITE, kRead | kWrite, true},
      {"appending counts as writing", FILE_APPEND_DATA, kRead, GENERIC_WRITE, kRead | kWrite, false},
      {"exclusive reader keeps a reader out", GENERIC_READ, 0, GENERIC_READ, kRead | kWrite | kDelete, false},
      {"attributes alone meet no sharing", GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {"attributes alone impose no sharing", FILE_READ_ATTRIBUTES, 0, GENERIC_WRITE, 0, true},
      {"delete access needs shared delete", GENERIC_READ, kRead, DELETE, kRead | kWrite | kDelete, false},
      {"delete access with shared delete", GENERIC_READ, kRead | kDelete, DELETE, kRead | kWrite | kDelete, true},
      // The second asks about "has read" and "denies write"; the first's "has write" lies between.
      {"a claim between the ones asked about is not in the way", GENERIC_WRITE, kRead | kWrite | kDelete,
       GENERIC_WRITE, kWrite | kDelete, true},
      {"a reader not sharing it keeps a writer out", GENERIC_READ, kRead | kWrite | kDelete, GENERIC_WRITE,
       kWrite | kDelete, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle first = Open(Path(), c.firstAccess, c.firstShare);
    ASSERT_TRUE(first.valid());
    Handle second = Open(Path(), c.secondAccess, c.secondShare);
    EXPECT_EQ(second.valid(), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
  }
}

TEST_F(Sharing, ClosingAHandleLiftsItsClaims) {
  Handle first = Open(Path(), kReadWrite, 0);
  ASSERT_TRUE(first.valid());
  EXPECT_FALSE(Open(Path(), GENERIC_READ, kRead | kWrite).valid());
  first.reset();
  EXPECT_TRUE(Open(Path(), GENERIC_READ, kRead | kWrite).valid());
}

TEST_F(Sharing, RefusedOverwriteLeavesTheContent) {
  Handle holder = Open(Path(), kReadWrite, kRead, OPEN_ALWAYS);
  ASSERT_TRUE(holder.valid());
  for (DWORD disposition : {DWORD{CREATE_ALWAYS}, DWORD{TRUNCATE_EXISTING}}) {
    EXPECT_FALSE(Open(Path(), GENERIC_WRITE, kRead | kWrite, disposition).valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(fstest::ReadBytes(file_), "content");
}

TEST_F(Sharing, FileOpenWithoutSharedDeleteCannotBeMovedOrDeleted) {
  const std::u16string moved = WinPath(tmp_.path() / "moved.txt");
  const std::u16string other = WinPath(tmp_.path() / "other.txt");
  fstest::WriteBytes(tmp_.path() / "other.txt", "other");
  {
    Handle holder = Open(Path(), kReadWrite, kRead);
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(DeleteFileW(Path().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(Path().c_str(), moved.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Replacing the held file is deleting it as well.
    EXPECT_FALSE(MoveFileExW(other.c_str(), Path().c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(fstest::ReadBytes(file_), "content");
  }
  EXPECT_TRUE(MoveFileW(Path().c_str(), moved.c_str()));
}

TEST_F(Sharing, SharedDeleteLetsTheNameGoWhileTheHandleWorks) {
  Handle holder = Open(Path(), kReadWrite, kRead | kDelete);
  ASSERT_TRUE(holder.valid());
  ASSERT_TRUE(DeleteFileW(Path().c_str()));
  EXPECT_FALSE(fs::exists(file_));
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(holder.get(), "x", 1, &n, nullptr));
}

TEST_F(Sharing, RunTimeOpenSharesDenyNone) {
  {
    Handle holder = Open(Path(), kReadWrite, kRead);  // as text files are appended
    ASSERT_TRUE(holder.valid());
    errno = 0;
    EXPECT_EQ(_wopen(Path().c_str(), _O_RDWR | _O_BINARY), -1);
    EXPECT_EQ(errno, EACCES);
  }
  const int fd = _wopen(Path().c_str(), _O_RDWR | _O_BINARY);
  ASSERT_GE(fd, 0);
  // While the descriptor is open, others may read and write, not delete.
  EXPECT_TRUE(Open(Path(), kReadWrite, kRead | kWrite).valid());
  EXPECT_FALSE(DeleteFileW(Path().c_str()));
  EXPECT_EQ(_close(fd), 0);
  EXPECT_TRUE(DeleteFileW(Path().c_str()));
}

}  // namespace
