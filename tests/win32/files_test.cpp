// QLib's files on the platform's file system: the text file's encoding and appending, the
// sharing it grants while it writes, and the operations on files and folders.
#include <gtest/gtest.h>

#include <string>

#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qfile.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qhandle.h"
#include "win32_test_support.h"

namespace {

std::string ReadAll(const CQWString& strPath) {
  const CQHandle hFile(CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!hFile) return "<cannot open>";
  std::string bytes(4096, '\0');
  DWORD cbRead = 0;
  ReadFile(hFile.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, nullptr);
  bytes.resize(cbRead);
  return bytes;
}

class Files : public ::testing::Test {
 protected:
  win32test::TempFolder folder;
};

TEST_F(Files, TextFileIsUtf16WithOneMarkAndAppends) {
  const CQWString path = folder.File(_T("sub\\dir\\text.log"));
  CQFileUtilities::WriteTextFile(path, _T("A\u00e9"));
  CQFileUtilities::WriteTextFile(path, _T("\r\n"));
  EXPECT_EQ(ReadAll(path), std::string("\xFF\xFE" "A\0\xE9\0\r\0\n\0", 10));
  EXPECT_TRUE(CQFileUtilities::IsDirectory(folder.File(_T("sub\\dir"))));
  EXPECT_EQ(CQFileUtilities::GetFileSize(path), 10u);
}

TEST_F(Files, OpenFileLetsOthersReadAndWrite) {
  const CQWString path = folder.File(_T("shared.bin"));
  CQFile file;
  file.OpenEx(_O_WRONLY | _O_CREAT | _O_BINARY, path);
  ASSERT_EQ(file.WriteBytes("abc", 3), 3);
  const CQHandle hWriter(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(static_cast<bool>(hWriter)) << GetLastError();
}

TEST_F(Files, TextFileIsNotWrittenWhileAnotherHandleDeniesWriting) {
  const CQWString path = folder.File(_T("held.log"));
  CQFileUtilities::WriteTextFile(path, _T("a"));
  {
    const CQHandle hHolder(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(hHolder));
    EXPECT_THROW(CQFileUtilities::WriteTextFile(path, _T("b")), CQException);
  }
  CQFileUtilities::WriteTextFile(path, _T("c"));
  EXPECT_EQ(ReadAll(path), std::string("\xFF\xFE" "a\0c\0", 6));
}

TEST_F(Files, MoveReadOnlyAndDelete) {
  const CQWString from = folder.File(_T("a.txt"));
  const CQWString to = folder.File(_T("b.txt"));
  CQFileUtilities::WriteTextFile(from, _T("x"));
  CQFileUtilities::MoveFileW(from, to);
  EXPECT_FALSE(CQFileUtilities::FileExists(from));
  EXPECT_TRUE(CQFileUtilities::FileExists(to));

  CQFileUtilities::SetFileReadonly(to, true);
  EXPECT_NE(GetFileAttributesW(to.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  CQFileUtilities::SetFileReadonly(to, false);
  EXPECT_EQ(GetFileAttributesW(to.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  CQFileUtilities::DeleteFileW(to);
  EXPECT_FALSE(CQFileUtilities::FileExists(to));
}

TEST_F(Files, LongAndShortFormsNameTheSameFile) {
  const CQWString path = folder.File(_T("a long file name.text"));
  CQFileUtilities::WriteTextFile(path, _T("x"));
  bool bFound = false;
  const CQWString shortPath = CQFileUtilities::GetShortFilePath(path, bFound);
  EXPECT_TRUE(bFound);
  EXPECT_TRUE(CQFileUtilities::FileExists(shortPath)) << win32test::Narrow(shortPath);
  EXPECT_EQ(CQFileUtilities::GetLongFilePath(path), path);
}

TEST_F(Files, TempDirectoryEndsWithASeparator) {
  const CQWString temp = CQFileUtilities::GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), _T('\\'));
  EXPECT_TRUE(CQFileUtilities::IsDirectory(temp));
}

}  // namespace
