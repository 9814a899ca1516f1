// The temporary directory, short, long and full names, and the current directory.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::W;
using fstest::WinPath;

namespace {

// Sets a variable or removes it for the scope, restoring it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : scoped_(name, value.value_or("")) {
    if (!value) ::unsetenv(name);
  }

 private:
  testsupport::ScopedEnv scoped_;
};

std::u16string TempPath() {
  WCHAR buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::u16string(buffer, n);
}

TEST(TempPath, ReadsTmpThenTempThenTmpdirThenTheUsersOwnFolder) {
  using V = std::optional<std::string>;
  struct Case {
    V tmp, temp, tmpdir;
    std::u16string expected;
  };
  // Without XDG_RUNTIME_DIR (tempfolder_test.cpp has the rest of the user's own folder).
  const std::u16string own = u"\\tmp\\qcompat-" + W(std::to_string(::geteuid())) + u"\\";
  const std::vector<Case> cases = {
      {"/t/tmp", "/t/temp", "/t/tmpdir", u"\\t\\tmp\\"},
      {std::nullopt, "/t/temp", "/t/tmpdir", u"\\t\\temp\\"},
      {std::nullopt, std::nullopt, "/t/tmpdir", u"\\t\\tmpdir\\"},
      {std::nullopt, std::nullopt, std::nullopt, own},
      {"", "/t/temp", std::nullopt, u"\\t\\temp\\"},  // an empty variable counts as unset
      {"/t/slash/", std::nullopt, std::nullopt, u"\\t\\slash\\"},
      {"C:\\Temp", std::nullopt, std::nullopt, u"C:\\Temp\\"},  // already in the platform's form
  };
  EnvVar runtime("XDG_RUNTIME_DIR", std::nullopt);
  for (const Case& c : cases) {
    EnvVar tmp("TMP", c.tmp), temp("TEMP", c.temp), tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempPath(), c.expected);
  }
}

TEST(TempPath, AnswerMapsBackToTheSameDirectory) {
  testsupport::TempDir dir;
  EnvVar tmp("TMP", dir.str());
  const std::u16string answer = TempPath();
  EXPECT_EQ(answer, WinPath(dir.path()) + u"\\");
  EXPECT_EQ(GetFileAttributesW(answer.c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

TEST(TempPath, BufferTooSmallAsksForTheSizeWithTheNul) {
  EnvVar tmp("TMP", "/t/x");  // \t\x\ is 5 characters
  EXPECT_EQ(GetTempPathW(0, nullptr), 6u);
  WCHAR buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetTempPathW(5, buffer), 6u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetTempPathW(6, buffer), 5u);
  EXPECT_EQ(std::u16string(buffer), u"\\t\\x\\");
}

// GetShortPathNameW and GetLongPathNameW have the same answers here.
using PathNameCall = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
struct NameCall {
  const char* name;
  PathNameCall call;
};
void PrintTo(const NameCall& c, std::ostream* os) { *os << c.name; }

class ShortAndLongNames : public ::testing::TestWithParam<NameCall> {
 protected:
  testsupport::TempDir tmp_;
};

TEST_P(ShortAndLongNames, ExistingPathComesBackUnderTheBufferRules) {
  const PathNameCall call = GetParam().call;
  fstest::WriteBytes(tmp_.path() / "a long file name.txt", "x");
  const std::u16string path = WinPath(tmp_.path() / "a long file name.txt");
  const DWORD length = static_cast<DWORD>(path.size());
  std::vector<WCHAR> buffer(length + 1, u'#');
  EXPECT_EQ(call(path.c_str(), nullptr, 0), length + 1);
  EXPECT_EQ(call(path.c_str(), buffer.data(), length), length + 1);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(call(path.c_str(), buffer.data(), length + 1), length);
  EXPECT_EQ(std::u16string(buffer.data()), path);

  // The answer may go into the buffer the question came in.
  std::vector<WCHAR> inPlace(path.begin(), path.end());
  inPlace.push_back(0);
  EXPECT_EQ(call(inPlace.data(), inPlace.data(), length + 1), length);
  EXPECT_EQ(std::u16string(inPlace.data()), path);

  const std::u16string prefixed = u"\\\\?\\C:" + path;  // C: is / here
  EXPECT_EQ(call(prefixed.c_str(), buffer.data(), 0), prefixed.size() + 1);
}

TEST_P(ShortAndLongNames, MissingPathFails) {
  const PathNameCall call = GetParam().call;
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(call(WinPath(tmp_.path() / "missing").c_str(), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(call(WinPath(tmp_.path() / "missing" / "x").c_str(), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Both, ShortAndLongNames,
                         ::testing::Values(NameCall{"GetShortPathNameW", &GetShortPathNameW},
                                           NameCall{"GetLongPathNameW", &GetLongPathNameW}),
                         [](const ::testing::TestParamInfo<NameCall>& info) { return std::string(info.param.name); });

class CurrentDirectory : public ::testing::Test {
 protected:
  CurrentDirectory() : old_(fs::current_path()) { fs::current_path(tmp_.path()); }
  ~CurrentDirectory() override { fs::current_path(old_); }

  testsupport::TempDir tmp_;
  fs::path old_;
};

TEST_F(CurrentDirectory, FullPathNamesAreResolvedByName) {
  const std::u16string cwd = WinPath(fs::current_path());
  struct Case {
    std::u16string input, expected;
  };
  const std::vector<Case> cases = {
      {u"C:\\a\\..\\b", u"C:\\b"},
      {u"c:/x/./y/", u"c:\\x\\y\\"},
      {u"\\a\\b\\..\\..\\..\\c", u"\\c"},
      {u"rel\\f.txt", cwd + u"\\rel\\f.txt"},
      {u"..\\up", WinPath(fs::current_path().parent_path()) + u"\\up"},
      {u"\\\\server\\share\\..\\x", u"\\\\server\\share\\x"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},  // the long form is taken as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fstest::Narrow(c.input));
    WCHAR buffer[MAX_PATH];
    LPWSTR part = nullptr;
    const DWORD n = GetFullPathNameW(c.input.c_str(), MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(buffer, n), c.expected);
    if (c.expected.back() == u'\\') {
      EXPECT_EQ(part, nullptr);
    } else {
      EXPECT_EQ(std::u16string(part), c.expected.substr(c.expected.rfind(u'\\') + 1));
    }
  }
}

TEST_F(CurrentDirectory, IsGivenAndTakenInThePlatformsForm) {
  const std::u16string expected = WinPath(fs::current_path());
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), expected.size() + 1);
  ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);

  fs::create_directory(tmp_.path() / "sub");
  ASSERT_TRUE(SetCurrentDirectoryW(u"sub"));
  EXPECT_EQ(fs::current_path(), tmp_.path() / "sub");
  fstest::WriteBytes(tmp_.path() / "file", "x");
  EXPECT_FALSE(SetCurrentDirectoryW((expected + u"\\file").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

}  // namespace
