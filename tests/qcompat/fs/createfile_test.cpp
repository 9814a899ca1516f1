// CreateFileW's dispositions and refusals, and I/O through its handles.
#include <filesystem>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace fs = std::filesystem;
using fstest::Handle;
using fstest::Open;
using fstest::WinPath;

namespace {

class FileHandles : public ::testing::Test {
 protected:
  std::u16string PathOf(const std::string& name) const { return WinPath(tmp_.path() / name); }
  fs::path Posix(const std::string& name) const { return tmp_.path() / name; }

  static std::string ReadAll(HANDLE h) {
    std::string out;
    char buffer[64];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
  }
  static bool Write(HANDLE h, const std::string& bytes) {
    DWORD n = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
  }

  testsupport::TempDir tmp_;
};

TEST_F(FileHandles, DispositionsCreateOpenAndTruncateAsThePlatform) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // null: no file
  };
  const std::vector<Case> cases = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << (c.exists ? ", file exists" : ""));
    const std::string name = "f" + std::to_string(i++);
    if (c.exists) fstest::WriteBytes(Posix(name), "old");
    SetLastError(1234);
    Handle h = Open(PathOf(name), GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h.valid(), c.opens);
    EXPECT_EQ(GetLastError(), c.lastError);
    h.reset();
    if (c.contentAfter) {
      EXPECT_EQ(fstest::ReadBytes(Posix(name)), c.contentAfter);
    } else {
      EXPECT_FALSE(fs::exists(Posix(name)));
    }
  }
}

TEST_F(FileHandles, RefusedOpensGiveThePlatformsErrors) {
  fs::create_directory(Posix("dir"));
  fstest::WriteBytes(Posix("ro"), "keep");
  fstest::MakeReadOnly(Posix("ro"));
  struct Case {
    const char* what;
    std::string name;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"missing directory", "nodir/f", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"missing directory, create", "nodir/f", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
      {"directory as a file", "dir", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"directory written", "dir", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"read-only file written", "ro", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"read-only file overwritten", "ro", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"truncation without write access", "ro", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {"unknown disposition", "ro", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle h = Open(PathOf(c.name), c.access, 0, c.disposition);
    EXPECT_FALSE(h.valid());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(fstest::ReadBytes(Posix("ro")), "keep");
  EXPECT_TRUE(Open(PathOf("ro"), GENERIC_READ, FILE_SHARE_READ).valid());
}

TEST_F(FileHandles, WrittenBytesReadBackAndEndOfFileReadsNothing) {
  Handle w = Open(PathOf("f"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  ASSERT_TRUE(w.valid());
  ASSERT_TRUE(Write(w.get(), "hello"));
  Handle r = Open(PathOf("f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(r.valid());
  EXPECT_EQ(ReadAll(r.get()), "hello");
  char c;
  DWORD n = 99;
  EXPECT_TRUE(ReadFile(r.get(), &c, 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
}

TEST_F(FileHandles, HandlesRefuseTransfersTheirAccessDoesNotAllow) {
  fstest::WriteBytes(Posix("f"), "abc");
  Handle r = Open(PathOf("f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  Handle w = Open(PathOf("f"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  Handle attr = Open(PathOf("f"), FILE_READ_ATTRIBUTES, 0);
  ASSERT_TRUE(r.valid() && w.valid() && attr.valid());
  char buffer[4];
  DWORD n;
  EXPECT_FALSE(WriteFile(r.get(), "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(w.get(), buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(attr.get(), buffer, 1, &n, nullptr));
  EXPECT_FALSE(FlushFileBuffers(r.get()));
  EXPECT_FALSE(SetEndOfFile(r.get()));
  EXPECT_EQ(GetFileSize(attr.get(), nullptr), 3u);  // what the size query of file utilities does
  EXPECT_EQ(fstest::ReadBytes(Posix("f")), "abc");
}

TEST_F(FileHandles, AppendOnlyHandleAlwaysWritesAtTheEnd) {
  fstest::WriteBytes(Posix("log"), "one;");
  Handle a = Open(PathOf("log"), FILE_APPEND_DATA, FILE_SHARE_READ);
  ASSERT_TRUE(a.valid());
  ASSERT_EQ(SetFilePointer(a.get(), 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(Write(a.get(), "two;"));
  ASSERT_TRUE(Write(a.get(), "three;"));
  EXPECT_FALSE(SetEndOfFile(a.get()));  // appending gives no right to cut what is there
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(fstest::ReadBytes(Posix("log")), "one;two;three;");
}

TEST_F(FileHandles, SetFilePointerMovesAndReportsAsThePlatform) {
  fstest::WriteBytes(Posix("f"), "0123456789");
  Handle h = Open(PathOf("f"), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(h.valid());
  struct Case {
    const char* what;
    LONG distance;
    bool withHigh;
    LONG high;
    DWORD method;
    DWORD result;
    LONG highAfter;
    DWORD error;
    LONGLONG positionAfter;
  };
  const std::vector<Case> cases = {
      {"from the start", 4, false, 0, FILE_BEGIN, 4, 0, NO_ERROR, 4},
      {"from the current position", 3, false, 0, FILE_CURRENT, 7, 0, NO_ERROR, 7},
      {"back from the end", -2, false, 0, FILE_END, 8, 0, NO_ERROR, 8},
      {"to the end", 0, false, 0, FILE_END, 10, 0, NO_ERROR, 10},
      {"before the start from the end", -11, false, 0, FILE_END, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 10},
      {"back to the middle", 8, false, 0, FILE_BEGIN, 8, 0, NO_ERROR, 8},
      {"before the start", -20, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 8},
      {"unknown method", 0, false, 0, 7, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 8},
      {"high word given", 5, true, 1, FILE_BEGIN, 5, 1, NO_ERROR, 0x100000005LL},
      {"low word all ones", -1, true, 1, FILE_BEGIN, 0xFFFFFFFFu, 1, NO_ERROR, 0x1FFFFFFFFLL},
      {"negative 64-bit distance", -1, true, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, -1, ERROR_NEGATIVE_SEEK,
       0x1FFFFFFFFLL},
      {"past 4 GiB without high word", 0, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0,
       ERROR_INVALID_PARAMETER, 0x1FFFFFFFFLL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONG high = c.high;
    SetLastError(1234);
    EXPECT_EQ(SetFilePointer(h.get(), c.distance, c.withHigh ? &high : nullptr, c.method), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.withHigh) {
      EXPECT_EQ(high, c.highAfter);
    }
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(h.get(), zero, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, c.positionAfter);
  }
}

TEST_F(FileHandles, SizesBeyondFourGigabytesUseTheHighWord) {
  Handle h = Open(PathOf("big"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(h.valid());
  LARGE_INTEGER five;
  five.QuadPart = 5LL << 30;  // sparse: no data is written
  ASSERT_TRUE(SetFilePointerEx(h.get(), five, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h.get()));
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(h.get(), &high), 1u << 30);
  EXPECT_EQ(high, 1u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
  EXPECT_EQ(size.QuadPart, 5LL << 30);
  // The end is past what the low word alone can say: refused, and the pointer stays.
  LARGE_INTEGER one, now;
  one.QuadPart = 1;
  ASSERT_TRUE(SetFilePointerEx(h.get(), one, nullptr, FILE_BEGIN));
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h.get(), zero, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 1);
  LONG endHigh = 0;
  EXPECT_EQ(SetFilePointer(h.get(), 0, &endHigh, FILE_END), 1u << 30);
  EXPECT_EQ(endHigh, 1);

  LARGE_INTEGER three;
  three.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(h.get(), three, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h.get()));
  EXPECT_EQ(GetFileSize(h.get(), &high), 3u);
  EXPECT_EQ(high, 0u);
}

TEST_F(FileHandles, OverlappedOffsetPlacesTheTransfer) {
  fstest::WriteBytes(Posix("f"), "abcdef");
  Handle h = Open(PathOf("f"), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(h.valid());
  OVERLAPPED at = {};
  at.Offset = 2;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h.get(), "XY", 2, &n, &at));
  char buffer[2];
  at.Offset = 3;
  ASSERT_TRUE(ReadFile(h.get(), buffer, 2, &n, &at));
  EXPECT_EQ(std::string(buffer, n), "Ye");
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, FILE_CURRENT), 5u);  // the pointer follows the transfer
  EXPECT_EQ(fstest::ReadBytes(Posix("f")), "abXYef");
}

TEST_F(FileHandles, OverlappedReadThatFindsNothingFailsWithEndOfFile) {
  fstest::WriteBytes(Posix("f"), "abcdef");
  Handle h = Open(PathOf("f"), GENERIC_READ, 0);
  ASSERT_TRUE(h.valid());
  struct Case {
    const char* what;
    DWORD offset;
    DWORD toRead;
    BOOL result;
    DWORD read;
    DWORD error;  // checked when the read fails
  };
  const std::vector<Case> cases = {
      {"at the end", 6, 4, FALSE, 0, ERROR_HANDLE_EOF},
      {"past the end", 100, 4, FALSE, 0, ERROR_HANDLE_EOF},
      {"running into the end", 4, 8, TRUE, 2, 0},
      {"nothing asked at the end", 6, 0, TRUE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OVERLAPPED at = {};
    at.Offset = c.offset;
    char buffer[8];
    DWORD n = 99;
    EXPECT_EQ(ReadFile(h.get(), buffer, c.toRead, &n, &at), c.result);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(n, c.read);
  }
}

TEST_F(FileHandles, OverlappedOffsetOfAllOnesWritesAtTheEnd) {
  fstest::WriteBytes(Posix("f"), "abc");
  Handle h = Open(PathOf("f"), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(h.valid());
  OVERLAPPED end = {};
  end.Offset = 0xFFFFFFFFu;
  end.OffsetHigh = 0xFFFFFFFFu;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h.get(), "de", 2, &n, &end));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(WriteFile(h.get(), "f", 1, &n, &end));
  EXPECT_EQ(fstest::ReadBytes(Posix("f")), "abcdef");
}

TEST_F(FileHandles, ClosedOrForeignHandlesAreInvalid) {
  Handle h = Open(PathOf("f"), GENERIC_WRITE, 0, CREATE_NEW);
  const HANDLE raw = h.get();
  ASSERT_TRUE(CloseHandle(raw));
  h = Handle();
  DWORD n;
  EXPECT_FALSE(WriteFile(raw, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(raw));
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileHandles, DeleteOnCloseRemovesTheFileWithItsHandle) {
  Handle h = Open(PathOf("temp"), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_TRUE(h.valid());
  EXPECT_TRUE(fs::exists(Posix("temp")));
  h.reset();
  EXPECT_FALSE(fs::exists(Posix("temp")));
}

TEST_F(FileHandles, ReadOnlyAttributeAtCreationStillGivesAWritableHandle) {
  Handle h = Open(PathOf("ro"), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(h.valid());
  EXPECT_TRUE(Write(h.get(), "data"));
  h.reset();
  EXPECT_EQ(fstest::ReadBytes(Posix("ro")), "data");
  EXPECT_EQ(GetFileAttributesW(PathOf("ro").c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace
