// CQFileUtilities' path names: cutting, joining, the relative rule, the long form and back, and
// the system's short and long forms of paths that do and do not exist.
#include <gtest/gtest.h>

#include <fstream>

#include "qfiletest_support.h"
#include "qlib/qutilitylib/qfileutilities.h"

namespace {

using qfiletest::Entry;
using qfiletest::kFileUtilitiesSource;
using qfiletest::Raised;

// What each cutting operation makes of one path.
struct CutCase {
  LPCWSTR pszPath;
  LPCWSTR pszFilename;    // GetFilenameFromPath
  LPCWSTR pszDirectory;   // GetPathFromFilename
  LPCWSTR pszBaseName;    // GetFilenameWithoutExtension
  LPCWSTR pszExtension;   // GetFileExtension
};

TEST(CQFileUtilitiesPaths, CuttingSplitsAtTheLastSeparatorAndTheLastDot) {
  const CutCase cases[] = {
      {_T("C:\\Logs\\app.log"), _T("app.log"), _T("C:\\Logs\\"), _T("app"), _T(".log")},
      {_T("C:\\Logs\\"), _T(""), _T("C:\\Logs\\"), _T(""), _T("")},
      {_T("app.log"), _T("app.log"), _T(""), _T("app"), _T(".log")},
      {_T("C:/Logs/app.log"), _T("app.log"), _T("C:/Logs/"), _T("app"), _T(".log")},
      {_T("C:\\Logs/sub\\app.log"), _T("app.log"), _T("C:\\Logs/sub\\"), _T("app"), _T(".log")},
      {_T("C:\\Logs\\app.tar.gz"), _T("app.tar.gz"), _T("C:\\Logs\\"), _T("app.tar"), _T(".gz")},
      {_T("C:\\Logs\\.profile"), _T(".profile"), _T("C:\\Logs\\"), _T(""), _T("")},
      {_T("C:\\Logs.d\\app"), _T("app"), _T("C:\\Logs.d\\"), _T("app"), _T("")},
      {_T("app."), _T("app."), _T(""), _T("app"), _T(".")},
      {_T(".profile"), _T(".profile"), _T(""), _T(""), _T("")},
      {_T("a.b"), _T("a.b"), _T(""), _T("a"), _T(".b")},
      {_T(""), _T(""), _T(""), _T(""), _T("")},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    EXPECT_EQ(CQFileUtilities::GetFilenameFromPath(c.pszPath), c.pszFilename);
    EXPECT_EQ(CQFileUtilities::GetPathFromFilename(c.pszPath), c.pszDirectory);
    EXPECT_EQ(CQFileUtilities::GetFilenameWithoutExtension(c.pszPath), c.pszBaseName);
    EXPECT_EQ(CQFileUtilities::GetFileExtension(c.pszPath), c.pszExtension);
  }
}

TEST(CQFileUtilitiesPaths, ConcatPathnameJoinsWithOneBackslash) {
  const struct {
    LPCWSTR pszFirst, pszSecond, pszJoined;
  } cases[] = {
      {_T("C:\\Logs"), _T("app.log"), _T("C:\\Logs\\app.log")},
      {_T("C:\\Logs\\"), _T("\\app.log"), _T("C:\\Logs\\app.log")},
      {_T("C:\\Logs/"), _T("app.log"), _T("C:\\Logs/app.log")},
      {_T("C:\\Logs"), _T("/app.log"), _T("C:\\Logs\\app.log")},
      {_T("C:\\Logs"), _T("\\\\app.log"), _T("C:\\Logs\\\\app.log")},  // only one is dropped
      {_T("C:\\Logs"), _T(""), _T("C:\\Logs")},
      {_T(""), _T(""), _T("")},
      {_T("HKEY_CURRENT_USER\\Software"), _T("Quorin K Platform"),
       _T("HKEY_CURRENT_USER\\Software\\Quorin K Platform")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszFirst) + _T(" + ") + c.pszSecond));
    EXPECT_EQ(CQFileUtilities::ConcatPathname(c.pszFirst, c.pszSecond), c.pszJoined);
  }
}

TEST(CQFileUtilitiesPaths, ConcatPathnameRefusesAnEmptyFirstPath) {
  const auto e = Raised([] { CQFileUtilities::ConcatPathname(_T(""), _T("app.log")); });
  ASSERT_TRUE(e);
  const Entry expected[] = {
      {_T("Invalid function parameter."), _T("1010"), _T("CQFileUtilities::ConcatPathname"),
       kFileUtilitiesSource,
       {{_T("CQFileUtilities::ConcatPathname()str1"), _T("")},
        {_T("CQFileUtilities::ConcatPathname()str2"), _T("app.log")}}},
      {_T("Stacktrace."), _T("1005"), _T("CQFileUtilities::ConcatPathname"), kFileUtilitiesSource,
       {}},
  };
  EXPECT_EQ(qfiletest::Entries(*e), std::vector<Entry>(std::begin(expected), std::end(expected)));
}

TEST(CQFileUtilitiesPaths, EnsurePathSeparatorAtEndAddsOnlyWhereMissing) {
  const struct {
    LPCWSTR pszPath, pszResult;
  } cases[] = {
      {_T("C:\\Logs"), _T("C:\\Logs\\")},
      {_T("C:\\Logs\\"), _T("C:\\Logs\\")},
      {_T("C:/Logs/"), _T("C:/Logs/")},
      {_T(""), _T("")},
  };
  for (const auto& c : cases) {
    CQWString strPath = c.pszPath;
    CQFileUtilities::EnsurePathSeparatorAtEnd(strPath, _T("\\"));
    EXPECT_EQ(strPath, c.pszResult);
  }
}

TEST(CQFileUtilitiesPaths, OnlyDrivesAndDoubleBackslashesAreAbsolute) {
  const struct {
    LPCWSTR pszPath;
    bool bRelative;
  } cases[] = {
      {_T(""), true},
      {_T("Logs\\app.log"), true},
      {_T("\\Logs\\app.log"), true},
      {_T("/tmp/app.log"), true},
      {_T("//server/share"), true},
      {_T("C:\\Logs"), false},
      {_T("C:app.log"), false},
      {_T("\\\\server\\share"), false},
      {_T("\\\\?\\C:\\Logs"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    EXPECT_EQ(CQFileUtilities::IsRelativePath(c.pszPath), c.bRelative);
  }
}

TEST(CQFileUtilitiesPaths, UnicodePathPrefixesAbsolutePathsAndRemoveUndoesIt) {
  const struct {
    LPCWSTR pszPath, pszLongForm, pszRemoved;
  } cases[] = {
      {_T("C:/Logs/app.log"), _T("\\\\?\\C:\\Logs\\app.log"), _T("C:\\Logs\\app.log")},
      {_T("\\\\server\\share\\app.log"), _T("\\\\?\\UNC\\server\\share\\app.log"),
       _T("\\\\server\\share\\app.log")},
      {_T("//server/share"), _T("\\\\?\\UNC\\server\\share"), _T("\\\\server\\share")},
      {_T("Logs\\app.log"), _T("Logs\\app.log"), _T("Logs\\app.log")},
      {_T("/tmp/app.log"), _T("\\tmp\\app.log"), _T("\\tmp\\app.log")},
      {_T("\\\\?\\C:\\Logs"), _T("\\\\?\\C:\\Logs"), _T("C:\\Logs")},
      {_T("\\\\?\\UNC\\server\\share"), _T("\\\\?\\UNC\\server\\share"), _T("\\\\server\\share")},
      {_T(""), _T(""), _T("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    CQWString strLong = CQFileUtilities::GetUnicodePath(c.pszPath);
    EXPECT_EQ(strLong, c.pszLongForm);
    CQFileUtilities::RemoveUnicodePath(strLong);
    EXPECT_EQ(strLong, c.pszRemoved);
  }
}

TEST(CQFileUtilitiesPaths, RemoveUnicodePathRemovesEveryOccurrenceOfTheLeadingPrefix) {
  CQWString strPath = _T("\\\\?\\C:\\a|\\\\?\\C:\\b");
  CQFileUtilities::RemoveUnicodePath(strPath);
  EXPECT_EQ(strPath, _T("C:\\a|C:\\b"));
  // A prefix that does not lead is left alone.
  strPath = _T("C:\\a\\\\?\\b");
  CQFileUtilities::RemoveUnicodePath(strPath);
  EXPECT_EQ(strPath, _T("C:\\a\\\\?\\b"));
}

TEST(CQFileUtilitiesPaths, SetPathSeparatorReplacesBoth) {
  EXPECT_EQ(CQFileUtilities::SetPathSeparator(_T("a/b\\c/"), _T('\\')), _T("a\\b\\c\\"));
  EXPECT_EQ(CQFileUtilities::SetPathSeparator(_T("a/b\\c"), _T('/')), _T("a/b/c"));
}

using CQFileUtilitiesSystemPaths = qfiletest::DriveTest;

TEST_F(CQFileUtilitiesSystemPaths, ShortFormOfAMissingPathIsThePathItself) {
  bool bFound = true;
  EXPECT_EQ(CQFileUtilities::GetShortFilePath(_T("C:/missing/app.log"), bFound),
            _T("C:/missing/app.log"));
  EXPECT_FALSE(bFound);
  EXPECT_EQ(CQFileUtilities::GetShortFilePath(_T("C:\\missing")), _T("C:\\missing"));
}

TEST_F(CQFileUtilitiesSystemPaths, ShortAndLongFormsOfAnExistingPathHaveNoPrefix) {
  std::filesystem::create_directories(drive() / "Logs");
  std::ofstream(drive() / "Logs" / "app.log") << "x";

  bool bFound = false;
  EXPECT_EQ(CQFileUtilities::GetShortFilePath(_T("C:/Logs/app.log"), bFound),
            _T("C:\\Logs\\app.log"));
  EXPECT_TRUE(bFound);
  EXPECT_EQ(CQFileUtilities::GetLongFilePath(_T("C:/Logs/app.log")), _T("C:\\Logs\\app.log"));
}

TEST_F(CQFileUtilitiesSystemPaths, LongFormOfAMissingPathRaisesWithWhatWasSent) {
  const auto e = Raised([] { CQFileUtilities::GetLongFilePath(_T("C:/missing/app.log")); });
  ASSERT_TRUE(e);
  const std::vector<Entry> entries = qfiletest::Entries(*e);
  ASSERT_EQ(entries.size(), 2u);
  // The system answers for the missing directory; which of the two errors is its business.
  const CQWString code = entries[0].code;
  EXPECT_TRUE(code == qfiletest::Decimal(static_cast<HRESULT>(0x80070002)) ||
              code == qfiletest::Decimal(static_cast<HRESULT>(0x80070003)))
      << testing::PrintToString(code);
  EXPECT_EQ(entries[0].description,
            GetSystemErrorText(code == qfiletest::Decimal(static_cast<HRESULT>(0x80070002))
                                   ? ERROR_FILE_NOT_FOUND
                                   : ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(entries[0].function, _T("CQFileUtilities::GetLongFilePath"));
  EXPECT_EQ(entries[0].values,
            (qfiletest::Values{{_T("File"), _T("C:/missing/app.log")},
                               {_T("FileSentToWin32"), _T("\\\\?\\C:\\missing\\app.log")}}));
  EXPECT_EQ(entries[1].code, _T("1005"));
}

}  // namespace
