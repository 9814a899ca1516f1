// Directory searches: the platform's wildcards, entries and errors.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::W;
using fstest::WinPath;

namespace {

class DirectorySearch : public ::testing::Test {
 protected:
  DirectorySearch() {
    for (const char* name : {"a.txt", "B.TXT", "noext", "c.tar.gz", "file.txt", "file1.txt", ".hidden", "ab"})
      fstest::WriteBytes(dir_ / name, "12345");
    fs::create_directory(dir_ / "subdir");
  }

  // Every name the search gives, in order, or the error of FindFirstFileW.
  std::vector<std::string> Names(const std::u16string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    do names.push_back(fstest::Narrow(data.cFileName));
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  std::u16string In(const std::string& pattern) const { return WinPath(dir_) + u"\\" + W(pattern); }

  testsupport::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(DirectorySearch, WildcardsMatchAsThePlatformsDo) {
  using Names_ = std::vector<std::string>;
  const Names_ all = {".", "..", ".hidden", "a.txt", "ab", "B.TXT", "c.tar.gz", "file.txt", "file1.txt", "noext",
                      "subdir"};
  struct Case {
    const char* pattern;
    Names_ expected;
  };
  const std::vector<Case> cases = {
      {"*", all},
      {"*.*", all},  // also the names without a dot
      {"*.txt", {"a.txt", "B.TXT", "file.txt", "file1.txt"}},
      {"*.TXT", {"a.txt", "B.TXT", "file.txt", "file1.txt"}},  // letters without regard to case
      {"file?.txt", {"file.txt", "file1.txt"}},                 // ? may match nothing before a dot
      {"??", {"ab"}},
      {"*.", {".", "..", "ab", "noext", "subdir"}},  // names without an extension
      {"noext.*", {"noext"}},                        // the dot may match the end of the name
      {"c.*", {"c.tar.gz"}},
      {"*.gz", {"c.tar.gz"}},
      {"*.tar", {}},  // * before a dot stops at the last dot
      {"SUB*", {"subdir"}},
      {"noext", {"noext"}},  // without wildcards, the exact name
      {"NOEXT", {}},         // which is case-sensitive, as the file system is
      {"zzz*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    DWORD error = 0;
    EXPECT_EQ(Names(In(c.pattern), &error), c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
  }
}

TEST_F(DirectorySearch, UnsearchableNamesGiveThePlatformsErrors) {
  struct Case {
    std::u16string pattern;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {In("subdir\\"), ERROR_FILE_NOT_FOUND},  // a trailing separator names no entry
      {In("missing\\*"), ERROR_PATH_NOT_FOUND},
      {In("missing\\file"), ERROR_PATH_NOT_FOUND},
      {In("sub*\\file"), ERROR_INVALID_NAME},  // wildcards only in the last name
      {u"\\\\server\\share\\*", ERROR_BAD_NETPATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fstest::Narrow(c.pattern));
    DWORD error = 0;
    EXPECT_TRUE(Names(c.pattern, &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(DirectorySearch, EntriesDescribeTheFiles) {
  fstest::MakeReadOnly(dir_ / "noext");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(In("noext").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.cAlternateFileName[0], 0);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);

  h = FindFirstFileW(In("subdir").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  FindClose(h);
}

TEST_F(DirectorySearch, RootHasNoDotEntries) {
  testsupport::ScopedEnv drive("QCOMPAT_DRIVE_Q", dir_.string());
  const auto names = Names(u"Q:\\*");
  ASSERT_FALSE(names.empty());
  EXPECT_NE(names.front(), ".");
  EXPECT_EQ(Names(u"Q:\\subdir\\*"), (std::vector<std::string>{".", ".."}));
}

TEST_F(DirectorySearch, FindCloseRefusesWhatIsNoSearch) {
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  fstest::Handle file = fstest::Open(In("ab"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(file.valid());
  EXPECT_FALSE(FindClose(file.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(file.get(), nullptr), 5u);  // the file handle is untouched

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(In("ab").c_str(), &data);
  ASSERT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FindDataLayout, MatchesThePlatform) {
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, ftCreationTime), 4u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, nFileSizeHigh), 28u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, dwReserved0), 36u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, cFileName), 44u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, cAlternateFileName), 564u);
  EXPECT_EQ(sizeof(WIN32_FIND_DATAW), 592u);
}

}  // namespace
