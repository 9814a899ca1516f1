// Opening through a symbolic link: followed when it is this account's, refused when another account
// planted it, by every call that opens files by name.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fs_test_util.h"
#include "support/other_account.h"

namespace fs = std::filesystem;
using fstest::WinPath;

namespace {

// Appends a line to a file by name the way a log writer does: ERROR_SUCCESS, or the platform's
// error (the run-time's errno for _wopen).
struct Opener {
  const char* what;
  DWORD (*append)(const std::u16string& path, const std::string& line);
  DWORD refused;  // what a refused link answers
};

DWORD AppendWithCreateFile(const std::u16string& path, const std::string& line) {
  fstest::Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError();
  DWORD written = 0;
  return WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ? ERROR_SUCCESS
                                                                                                 : GetLastError();
}

DWORD AppendWithRunTime(const std::u16string& path, const std::string& line) {
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return static_cast<DWORD>(errno);
  const bool ok = _write(fd, line.data(), static_cast<unsigned>(line.size())) == static_cast<int>(line.size());
  _close(fd);
  return ok ? ERROR_SUCCESS : static_cast<DWORD>(errno);
}

const Opener kOpeners[] = {
    {"CreateFileW", AppendWithCreateFile, ERROR_ACCESS_DENIED},
    {"_wopen", AppendWithRunTime, EACCES},
};

class OpenThroughLink : public ::testing::Test {
 protected:
  fs::path Posix(const std::string& name) const { return dir_.path() / name; }
  // A link named `name` to `target`, owned by `uid`.
  void Link(const std::string& target, const std::string& name, uid_t uid) {
    fs::create_symlink(target, Posix(name));
    ASSERT_EQ(::lchown(Posix(name).c_str(), uid, static_cast<gid_t>(uid)), 0);
  }

  testsupport::TempDir dir_;
};

TEST_F(OpenThroughLink, LinkOfThisAccountIsFollowed) {
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.what);
    const std::string name = std::string("log-") + o.what;
    fstest::WriteBytes(Posix("real"), "");
    Link("real", name, ::geteuid());
    EXPECT_EQ(o.append(WinPath(Posix(name)), "line"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(fstest::ReadBytes(Posix("real")), "line");
  }
}

TEST_F(OpenThroughLink, LinkAnotherAccountPlantedIsNotFollowed) {
  KEVENT_SKIP_UNLESS_ROOT();
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.what);
    const std::string planted = std::string("planted-") + o.what, dangling = std::string("dangling-") + o.what;
    fstest::WriteBytes(Posix("victim"), "kept");
    Link("victim", planted, testsupport::kOtherUid);
    Link("made-through-link", dangling, testsupport::kOtherUid);

    EXPECT_EQ(o.append(WinPath(Posix(planted)), "forged"), o.refused);
    EXPECT_EQ(fstest::ReadBytes(Posix("victim")), "kept");
    EXPECT_NE(o.append(WinPath(Posix(dangling)), "forged"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(fs::exists(Posix("made-through-link")));
  }
}

}  // namespace
