// CQFileUtilities' file system operations on drive C:, which the fixture puts below a temporary
// directory: what exists and is a directory, sizes, the temporary directory, building directory
// paths, moving and deleting with their error entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qcompat/fs/fs.h"
#include "qfiletest_support.h"
#include "qlib/qutilitylib/qfileutilities.h"

namespace {

namespace fs = std::filesystem;
using qfiletest::Entry;
using qfiletest::kFileUtilitiesSource;
using qfiletest::Raised;

class CQFileUtilitiesFiles : public qfiletest::DriveTest {
 protected:
  void SetUp() override {
    fs::create_directories(drive() / "Logs");
    std::ofstream(drive() / "Logs" / "app.log") << "12345";
  }
};

TEST_F(CQFileUtilitiesFiles, ExistenceAndDirectoryFollowTheDirectorySearch) {
  const struct {
    LPCWSTR pszPath;
    bool bExists, bDirectory;
  } cases[] = {
      {_T("C:\\Logs"), true, true},
      {_T("C:\\Logs\\"), false, true},  // a search for "Logs\" finds nothing
      {_T("C:/Logs/"), false, true},
      {_T("C:\\Logs\\app.log"), true, false},
      {_T("C:/Logs/app.log"), true, false},
      {_T("\\\\?\\C:\\Logs\\app.log"), true, false},
      {_T("C:\\Logs\\*.log"), true, false},  // a pattern exists when anything matches
      {_T("C:\\Logs\\*.txt"), false, false},
      {_T("C:\\Logs\\missing"), false, false},
      {_T("C:\\"), false, true},  // the root: no entry, but a directory by its form
      {_T("C:/"), false, true},
      {_T("D:\\"), false, true},
      {_T(""), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    EXPECT_EQ(CQFileUtilities::FileExists(c.pszPath), c.bExists);
    EXPECT_EQ(CQFileUtilities::IsDirectory(c.pszPath), c.bDirectory);
  }
}

TEST_F(CQFileUtilitiesFiles, FileSizeIsSixtyFourBitAndZeroWhenMissing) {
  EXPECT_EQ(CQFileUtilities::GetFileSize(_T("C:\\Logs\\app.log")), 5u);
  EXPECT_EQ(CQFileUtilities::GetFileSize(_T("C:\\Logs\\missing.log")), 0u);
  // Sparse: takes no room, but its size needs the high part.
  const ULONGLONG cbLarge = 5ull << 30;
  std::ofstream(drive() / "large.bin").close();
  fs::resize_file(drive() / "large.bin", cbLarge);
  EXPECT_EQ(CQFileUtilities::GetFileSize(_T("C:\\large.bin")), cbLarge);
}

TEST_F(CQFileUtilitiesFiles, TempDirectoryIsTheLongFormWithTrailingBackslash) {
  testsupport::TempDir temp("qlib-files-tmp");
  {
    const testsupport::ScopedEnv tmp("TMP", temp.str());
    EXPECT_EQ(CQFileUtilities::GetTempDirectory(), qfiletest::PlatformPath(temp.path()) + _T("\\"));
  }
  const testsupport::ScopedEnv tmp("TMP", (temp.path() / "missing").string());
  const auto e = Raised([] { CQFileUtilities::GetTempDirectory(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(qfiletest::ErrorEntries(*e).at(0).function, _T("CQFileUtilities::GetLongFilePath"));
}

TEST_F(CQFileUtilitiesFiles, BuildDirectoryCreatesEveryMissingDirectory) {
  const struct {
    LPCWSTR pszPath;
    const char* pszCreated;  // below the drive
  } cases[] = {
      {_T("C:\\Logs\\b\\c"), "Logs/b/c"},
      {_T("C:\\Logs\\b\\c"), "Logs/b/c"},  // again: nothing to do
      {_T("C:\\Logs\\d\\"), "Logs/d"},     // not found by its form, built all the same
      {_T("C:/fwd/slashes/"), "fwd/slashes"},
      {_T("\\\\?\\C:\\long\\form"), "long/form"},
      {_T("C:\\\\doubled\\\\sep"), "doubled/sep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    EXPECT_FALSE(Raised([&] { CQFileUtilities::BuildDirectory(c.pszPath); }));
    EXPECT_TRUE(fs::is_directory(drive() / c.pszCreated));
  }
}

TEST_F(CQFileUtilitiesFiles, BuildDirectoryOfARelativePathBuildsBelowTheWorkingDirectory) {
  WCHAR szOld[4096] = {};
  ASSERT_NE(GetCurrentDirectoryW(4096, szOld), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(_T("C:\\Logs")));
  const auto e = Raised([] { CQFileUtilities::BuildDirectory(_T("rel\\sub")); });
  SetCurrentDirectoryW(szOld);
  EXPECT_FALSE(e);
  EXPECT_TRUE(fs::is_directory(drive() / "Logs" / "rel" / "sub"));
}

TEST_F(CQFileUtilitiesFiles, BuildDirectoryErrors) {
  const Entry kFailed = {_T("Failed to create directory."), _T("2001"),
                         _T("CQFileUtilities::BuildDirectory"), kFileUtilitiesSource, {}};
  const struct {
    LPCWSTR pszPath;
    std::vector<Entry> entries;  // without frames
  } cases[] = {
      {_T("C:\\Logs\\app.log"),
       {{kFailed.description, kFailed.code, kFailed.function, kFailed.sourcefile,
         {{_T("Directory"), _T("C:\\Logs\\app.log")}}}}},
      {_T(""),
       {{_T("Invalid function parameter."), _T("1010"), _T("CQFileUtilities::BuildDirectory"),
         kFileUtilitiesSource, {}}}},
      // A file on the way: the system's error, then ours with the path without prefix.
      {_T("\\\\?\\C:\\Logs\\app.log\\sub"),
       {qfiletest::SystemEntry(ERROR_PATH_NOT_FOUND, _T("CQFileUtilities::BuildDirectory"),
                               kFileUtilitiesSource),
        {kFailed.description, kFailed.code, kFailed.function, kFailed.sourcefile,
         {{_T("Directory"), _T("C:\\Logs\\app.log\\sub")}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    const auto e = Raised([&] { CQFileUtilities::BuildDirectory(c.pszPath); });
    ASSERT_TRUE(e);
    EXPECT_EQ(qfiletest::ErrorEntries(*e), c.entries);
  }
}

TEST_F(CQFileUtilitiesFiles, CreationFailureCarriesTheInnerAndOuterFrames) {
  const auto e = Raised([] { CQFileUtilities::BuildDirectory(_T("C:\\Logs\\app.log\\sub")); });
  ASSERT_TRUE(e);
  std::vector<CQWString> codes;
  for (const Entry& entry : qfiletest::Entries(*e)) codes.push_back(entry.code);
  EXPECT_EQ(codes, (std::vector<CQWString>{qfiletest::Decimal(static_cast<HRESULT>(0x80070003)),
                                           _T("1005"), _T("2001"), _T("1005")}));
}

TEST_F(CQFileUtilitiesFiles, MoveReplacesAReadOnlyDestination) {
  std::ofstream(drive() / "Logs" / "old.log") << "old";
  CQFileUtilities::SetFileReadonly(_T("C:\\Logs\\old.log"), true);
  // The system itself refuses to delete it.
  ASSERT_FALSE(::DeleteFileW(_T("C:\\Logs\\old.log")));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  CQFileUtilities::MoveFileW(_T("C:\\Logs\\app.log"), _T("C:\\Logs\\old.log"));
  EXPECT_FALSE(fs::exists(drive() / "Logs" / "app.log"));
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "Logs" / "old.log"), "12345");
}

TEST_F(CQFileUtilitiesFiles, MoveOfAMissingSourceRaisesWithBothPaths) {
  const auto e =
      Raised([] { CQFileUtilities::MoveFileW(_T("C:\\Logs\\missing"), _T("C:\\Logs\\to")); });
  ASSERT_TRUE(e);
  const Entry expected[] = {
      qfiletest::SystemEntry(ERROR_FILE_NOT_FOUND, _T("CQFileUtilities::MoveFileW"),
                             kFileUtilitiesSource),
      {_T("Failed to move file."), _T("2008"), _T("CQFileUtilities::MoveFileW"),
       kFileUtilitiesSource,
       {{_T("SrcFile"), _T("C:\\Logs\\missing")}, {_T("DstFile"), _T("C:\\Logs\\to")}}},
  };
  EXPECT_EQ(qfiletest::ErrorEntries(*e), std::vector<Entry>(std::begin(expected), std::end(expected)));
}

TEST_F(CQFileUtilitiesFiles, DeleteClearsReadOnlyFirst) {
  CQFileUtilities::SetFileReadonly(_T("C:\\Logs\\app.log"), true);
  CQFileUtilities::DeleteFileW(_T("C:\\Logs\\app.log"));
  EXPECT_FALSE(fs::exists(drive() / "Logs" / "app.log"));
}

TEST_F(CQFileUtilitiesFiles, DeleteOfAMissingFileRaisesTheRunTimeErrorOfTheAttributeChange) {
  const auto e = Raised([] { CQFileUtilities::DeleteFileW(_T("C:\\Logs\\missing")); });
  ASSERT_TRUE(e);
  const std::vector<Entry> entries = qfiletest::Entries(*e);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (Entry{_wcserror(ENOENT), _T("2"), _T("CQFileUtilities::SetFileReadonly"),
                               kFileUtilitiesSource, {}}));
  EXPECT_EQ(entries[1].code, _T("1005"));
  EXPECT_EQ(entries[1].function, _T("CQFileUtilities::DeleteFileW"));
}

TEST_F(CQFileUtilitiesFiles, DeleteOfADirectoryRaisesWithTheFile) {
  const auto e = Raised([] { CQFileUtilities::DeleteFileW(_T("C:\\Logs")); });
  ASSERT_TRUE(e);
  const std::vector<Entry> entries = qfiletest::ErrorEntries(*e);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], qfiletest::SystemEntry(ERROR_ACCESS_DENIED, _T("CQFileUtilities::DeleteFileW"),
                                               kFileUtilitiesSource));
  EXPECT_EQ(entries[1], (Entry{_T("Failed to delete file."), _T("2012"),
                               _T("CQFileUtilities::DeleteFileW"), kFileUtilitiesSource,
                               {{_T("File"), _T("C:\\Logs")}}}));
}

}  // namespace
