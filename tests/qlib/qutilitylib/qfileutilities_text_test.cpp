// CQFileUtilities' text files: the bytes of each encoding, and appending to a file with its
// byte order mark, its directory and its sharing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qcompat/fs/fs.h"
#include "qfiletest_support.h"
#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qhandle.h"

namespace {

namespace fs = std::filesystem;
using qfiletest::Bytes;
using qfiletest::Entry;
using qfiletest::kFileUtilitiesSource;
using qfiletest::Raised;

std::string Contents(CQBufMalloc& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()),
                     static_cast<size_t>(buffer.GetSize()));
}

TEST(CQFileUtilitiesText, EachEncodingAppendsItsMarkAndBytesAfterWhatTheBufferHeld) {
  const WCHAR kEAcute[] = {0xE9, 0};
  const struct {
    LPCWSTR pszText;
    int nEncoding;
    bool bMark;
    std::string bytes;  // after the "Z" already in the buffer
  } cases[] = {
      {_T("AB"), CQFileUtilities::Utf16BE, true, Bytes({0xFE, 0xFF, 0, 0x41, 0, 0x42})},
      {_T("AB"), CQFileUtilities::Utf16BE, false, Bytes({0, 0x41, 0, 0x42})},
      {_T("AB"), CQFileUtilities::Utf16LE, true, Bytes({0xFF, 0xFE, 0x41, 0, 0x42, 0})},
      {_T("AB"), CQFileUtilities::Utf16LE, false, Bytes({0x41, 0, 0x42, 0})},
      {_T("AB"), CQFileUtilities::Utf8, true, Bytes({0xEF, 0xBB, 0xBF, 0x41, 0x42})},
      {kEAcute, CQFileUtilities::Utf8, false, Bytes({0xC3, 0xA9})},
      {_T("AB"), CQFileUtilities::Ansi, true, Bytes({0x41, 0x42})},  // no mark
      {kEAcute, CQFileUtilities::Ansi, false, Bytes({0xC3, 0xA9})},   // the ANSI page is UTF-8 here
      {_T(""), CQFileUtilities::Utf16LE, true, Bytes({0xFF, 0xFE})},
      {_T(""), CQFileUtilities::Utf8, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(CQWString(c.pszText)) << " "
                                    << c.nEncoding << " " << c.bMark);
    CQBufMalloc buffer;
    buffer.Copy("Z", 1);
    CQFileUtilities::StringToFileContent(
        buffer, c.pszText, static_cast<CQFileUtilities::TextEncoding>(c.nEncoding), c.bMark);
    EXPECT_EQ(Contents(buffer), "Z" + c.bytes);
  }
}

TEST(CQFileUtilitiesText, UnknownEncodingRaisesAndAppendsNothing) {
  CQBufMalloc buffer;
  buffer.Copy("Z", 1);
  const auto e = Raised([&] {
    CQFileUtilities::StringToFileContent(buffer, _T("AB"),
                                         static_cast<CQFileUtilities::TextEncoding>(5), true);
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(qfiletest::ErrorEntries(*e),
            (std::vector<Entry>{{_T("Invalid function parameter."), _T("1010"),
                                 _T("CQFileUtilities::StringToFileContent"), kFileUtilitiesSource,
                                 {}}}));
  EXPECT_EQ(Contents(buffer), "Z");
}

using CQFileUtilitiesTextFile = qfiletest::DriveTest;

TEST_F(CQFileUtilitiesTextFile, MarkOnlyWhenTheFileIsEmpty) {
  const fs::path file = drive() / "new" / "dir" / "app.log";
  CQFileUtilities::WriteTextFile(_T("C:\\new\\dir\\app.log"), _T("A"));
  EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes({0xFF, 0xFE, 0x41, 0}));
  CQFileUtilities::WriteTextFile(_T("C:\\new\\dir\\app.log"), _T("B"));
  EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes({0xFF, 0xFE, 0x41, 0, 0x42, 0}));

  // A file that exists but is empty gets the mark too; one with content never.
  std::ofstream(drive() / "empty.log").close();
  CQFileUtilities::WriteTextFile(_T("C:/empty.log"), _T("C"));
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "empty.log"), Bytes({0xFF, 0xFE, 0x43, 0}));
  std::ofstream(drive() / "full.log") << "x";
  CQFileUtilities::WriteTextFile(_T("C:/full.log"), _T("C"));
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "full.log"), Bytes({0x78, 0x43, 0}));
}

TEST_F(CQFileUtilitiesTextFile, PathWithoutDirectoryRaisesFromBuildDirectoryWithPathAndText) {
  const auto e = Raised([] { CQFileUtilities::WriteTextFile(_T("app.log"), _T("line")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(qfiletest::ErrorEntries(*e),
            (std::vector<Entry>{{_T("Invalid function parameter."), _T("1010"),
                                 _T("CQFileUtilities::BuildDirectory"), kFileUtilitiesSource,
                                 {{_T("Filename"), _T("app.log")}, {_T("Content"), _T("line")}}}}));
}

// While another handle can write the file, WriteTextFile, which shares reading only, cannot open
// it; a reader that shares writing does not keep it out.
TEST_F(CQFileUtilitiesTextFile, SharesReadingOnly) {
  std::ofstream(drive() / "shared.log") << "x";
  const struct {
    DWORD dwAccess;
    bool bWriteTextFileFails;
  } cases[] = {
      {GENERIC_READ, false},
      {GENERIC_WRITE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dwAccess);
    const CQHandle hOther(CreateFileW(_T("C:\\shared.log"), c.dwAccess,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(hOther);
    const auto e = Raised([] { CQFileUtilities::WriteTextFile(_T("C:\\shared.log"), _T("y")); });
    ASSERT_EQ(e.has_value(), c.bWriteTextFileFails);
    if (e) {
      EXPECT_EQ(qfiletest::ErrorEntries(*e),
                (std::vector<Entry>{qfiletest::SystemEntry(
                    ERROR_SHARING_VIOLATION, _T("CQFileUtilities::WriteTextFile"),
                    kFileUtilitiesSource,
                    {{_T("Filename"), _T("C:\\shared.log")}, {_T("Content"), _T("y")}})}));
    }
  }
  EXPECT_EQ(testsupport::ReadFileBytes(drive() / "shared.log"), Bytes({0x78, 0x79, 0}));
}

}  // namespace
