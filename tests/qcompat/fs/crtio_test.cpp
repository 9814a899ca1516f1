// The C run-time's descriptors, file-name calls and errno texts.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::WinPath;

namespace {

class RunTimeFiles : public ::testing::Test {
 protected:
  std::u16string P(const std::string& name) const { return WinPath(tmp_.path() / name); }
  fs::path Posix(const std::string& name) const { return tmp_.path() / name; }

  testsupport::TempDir tmp_;
};

TEST_F(RunTimeFiles, AppendModeWritesAtTheEndWhereverThePointerIs) {
  int fd = _wopen(P("log").c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "ab", 2), 2);
  EXPECT_EQ(_lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(_write(fd, "cd", 2), 2);
  EXPECT_EQ(_close(fd), 0);
  fd = _wopen(P("log").c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "ef", 2), 2);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(fstest::ReadBytes(Posix("log")), "abcdef");
}

TEST_F(RunTimeFiles, OpenWithoutTruncationWritesOverTheStart) {
  fstest::WriteBytes(Posix("lib"), std::string(4000, 'o'));
  const int fd = _wopen(P("lib").c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  const std::string fresh(1536, 'n');
  EXPECT_EQ(_write(fd, fresh.data(), static_cast<unsigned>(fresh.size())), 1536);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(fstest::ReadBytes(Posix("lib")), fresh + std::string(4000 - 1536, 'o'));
  EXPECT_EQ(GetFileAttributesW(P("lib").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(RunTimeFiles, RefusedOpensSetTheRunTimesErrno) {
  fstest::WriteBytes(Posix("f"), "x");
  fs::create_directory(Posix("dir"));
  fstest::WriteBytes(Posix("ro"), "x");
  fstest::MakeReadOnly(Posix("ro"));
  struct Case {
    const char* what;
    std::string name;
    int oflag;
    int err;
  };
  const std::vector<Case> cases = {
      {"exclusive create of an existing file", "f", _O_WRONLY | _O_CREAT | _O_EXCL, EEXIST},
      {"missing file", "missing", _O_RDONLY, ENOENT},
      {"missing directory", "nodir/f", _O_WRONLY | _O_CREAT, ENOENT},
      {"directory", "dir", _O_RDONLY, EACCES},
      {"read-only file for writing", "ro", _O_RDWR, EACCES},
      {"write and read-write at once", "f", _O_WRONLY | _O_RDWR, EINVAL},
      {"text and binary at once", "f", _O_RDONLY | _O_TEXT | _O_BINARY, EINVAL},
      {"temporary files", "f", _O_RDONLY | _O_TEMPORARY, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(_wopen(P(c.name).c_str(), c.oflag, _S_IREAD | _S_IWRITE), -1);
    EXPECT_EQ(errno, c.err);
  }
}

TEST_F(RunTimeFiles, CreatedWithoutWritePermissionIsReadOnly) {
  const int fd = _wopen(P("ro").c_str(), _O_WRONLY | _O_CREAT, _S_IREAD);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "x", 1), 1);  // the creating descriptor may still write
  EXPECT_EQ(_close(fd), 0);
  EXPECT_TRUE(GetFileAttributesW(P("ro").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(_wunlink(P("ro").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_wchmod(P("ro").c_str(), _S_IWRITE), 0);
  EXPECT_EQ(_wunlink(P("ro").c_str()), 0);
}

TEST_F(RunTimeFiles, FileNameCallsSetErrno) {
  fstest::WriteBytes(Posix("a"), "a");
  fstest::WriteBytes(Posix("b"), "b");
  EXPECT_EQ(_wchmod(P("missing").c_str(), _S_IWRITE), -1);
  EXPECT_EQ(errno, ENOENT);  // 2, as the platform's run-time has it
  EXPECT_EQ(_wrename(P("a").c_str(), P("b").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_wrename(P("a").c_str(), P("c").c_str()), 0);
  EXPECT_EQ(_waccess(P("c").c_str(), 6), 0);
  EXPECT_EQ(_waccess(P("a").c_str(), 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_waccess(P("c").c_str(), 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(RunTimeFiles, SeeksKeepTheirWidths) {
  const int fd = _wopen(P("f").c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_lseeki64(fd, 3LL << 30, SEEK_SET), 3LL << 30);
  EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), -1);  // 3 GiB does not fit the 32-bit answer
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 3LL << 30);
  EXPECT_EQ(_lseek(fd, 10, SEEK_SET), 10);
  EXPECT_EQ(_lseek(fd, -20, SEEK_CUR), -1);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(RunTimeErrors, TextsComeFromTheSystemAndFitTheirBuffers) {
  EXPECT_EQ(std::u16string(_wcserror(ENOENT)), u"No such file or directory");
  EXPECT_EQ(std::u16string(_wcserror(EACCES)), u"Permission denied");
  WCHAR small[5];
  EXPECT_EQ(_wcserror_s(small, 5, ENOENT), 0);
  EXPECT_EQ(std::u16string(small), u"No s");
  EXPECT_EQ(_wcserror_s(nullptr, 5, ENOENT), EINVAL);
  WCHAR big[1024];
  EXPECT_EQ(_wcserror_s(big, 1024, EEXIST), 0);
  EXPECT_EQ(std::u16string(big), u"File exists");

  EXPECT_EQ(_set_errno(EEXIST), 0);
  int value = 0;
  EXPECT_EQ(_get_errno(&value), 0);
  EXPECT_EQ(value, EEXIST);
  EXPECT_EQ(_get_errno(nullptr), EINVAL);
}

}  // namespace
