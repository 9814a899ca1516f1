// CQFile on drive C:, which the fixture puts below a temporary directory: opening (with its
// directories, read-only, refused), writing over without truncation, and the descriptor's life.
#include "qlib/qutilitylib/qfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qcompat/fs/fs.h"
#include "qfiletest_support.h"
#include "qlib/qutilitylib/qhandle.h"

namespace {

namespace fs = std::filesystem;
using qfiletest::Entry;
using qfiletest::Raised;

const WCHAR kFileSource[] = _T("qplatform\\qlib\\qutilitylib\\qfile");

using CQFileTest = qfiletest::DriveTest;

TEST_F(CQFileTest, OpenCreatesTheMissingDirectoriesAndTheFile) {
  CQFile file;
  file.Open(_T("C:\\Temp\\nested\\QEventMessages.dll"));
  EXPECT_EQ(file.WriteBytes("MZ", 2), 2);
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "Temp" / "nested" / "QEventMessages.dll"), "MZ");
}

TEST_F(CQFileTest, OpenOverwritesFromTheStartWithoutTruncating) {
  std::ofstream(drive() / "image.dll") << std::string(4000, 'o');
  {
    CQFile file;
    file.Open(_T("C:\\image.dll"));
    EXPECT_EQ(file.WriteBytes(std::string(1536, 'n').data(), 1536), 1536);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "image.dll"),
            std::string(1536, 'n') + std::string(4000 - 1536, 'o'));
}

TEST_F(CQFileTest, FileCreatedHereIsNotReadOnly) {
  {
    CQFile file;
    file.Open(_T("C:\\fresh.bin"));
  }
  const DWORD dwAttributes = GetFileAttributesW(_T("C:\\fresh.bin"));
  ASSERT_NE(dwAttributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(dwAttributes & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(CQFileTest, OpenErrors) {
  const struct {
    int nFlags;
    LPCWSTR pszPath;
    std::vector<Entry> entries;  // without frames
  } cases[] = {
      {_O_RDWR | _O_CREAT | _O_BINARY,
       _T("bare.dll"),
       {{_T("Invalid function parameter."), _T("1010"), _T("CQFileUtilities::BuildDirectory"),
         qfiletest::kFileUtilitiesSource, {}}}},
      {_O_RDONLY,
       _T("C:\\missing.dll"),
       {qfiletest::SystemEntry(ERROR_FILE_NOT_FOUND, _T("CQFile::OpenEx"), kFileSource,
                               {{_T("File"), _T("C:\\missing.dll")}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CQWString(c.pszPath)));
    CQFile file;
    const auto e = Raised([&] { file.OpenEx(c.nFlags, c.pszPath); });
    ASSERT_TRUE(e);
    EXPECT_EQ(qfiletest::ErrorEntries(*e), c.entries);
    EXPECT_EQ(e->GetHResult(), c.nFlags == _O_RDONLY ? static_cast<HRESULT>(0x80070002) : E_FAIL);
  }
}

TEST_F(CQFileTest, ReadOnlyOpenOfAnExistingFileSucceeds) {
  std::ofstream(drive() / "exists.dll") << "x";
  CQFile file;
  EXPECT_FALSE(Raised([&] { file.OpenEx(_O_RDONLY, _T("C:\\exists.dll")); }));
  EXPECT_NO_THROW(file.CheckFileOpen());
}

TEST_F(CQFileTest, OpenOfADirectoryRaisesTheRunTimeError) {
  fs::create_directories(drive() / "dir");
  CQFile file;
  const auto e = Raised([&] { file.Open(_T("C:\\dir")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(qfiletest::ErrorEntries(*e),
            (std::vector<Entry>{{_wcserror(EACCES), _T("13"), _T("CQFile::OpenEx"), kFileSource, {}}}));
  EXPECT_TRUE(Raised([&] { file.CheckFileOpen(); }));
}

TEST_F(CQFileTest, WritingWithoutAnOpenFileRaises) {
  CQFile file;
  const auto e = Raised([&] { file.WriteBytes("x", 1); });
  ASSERT_TRUE(e);
  const std::vector<Entry> entries = qfiletest::Entries(*e);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (Entry{_T("File not open."), _T("2006"), _T("CQFile::CheckFileOpen"),
                               kFileSource, {}}));
  EXPECT_EQ(entries[1].function, _T("CQFile::CheckFileOpen"));
  EXPECT_EQ(entries[2].function, _T("CQFile::WriteBytes"));
}

// The descriptor shares deny-none: others may write while it is open, but not delete (the
// platform's deny-none leaves deleting out). Once destroyed, nothing holds the file.
TEST_F(CQFileTest, DestructorClosesTheDescriptor) {
  {
    CQFile file;
    file.Open(_T("C:\\held.bin"));
    const CQHandle hWriter(CreateFileW(_T("C:\\held.bin"), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(hWriter);
    EXPECT_FALSE(DeleteFileW(_T("C:\\held.bin")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_TRUE(DeleteFileW(_T("C:\\held.bin")));
}

}  // namespace
