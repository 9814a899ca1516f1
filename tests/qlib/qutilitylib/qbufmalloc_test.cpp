// CQBufMalloc through the CQBuf interface: allocation, growing and shrinking, copying, the
// out-of-memory error, and the logged failure of a copy. Run under the address sanitizer, these
// also show that no block is leaked or freed twice.
#include "qlib/qutilitylib/qbufmalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "logging_sinks.h"
#include "qfiletest_support.h"

namespace {

using qfiletest::Entry;
using qfiletest::Raised;

const WCHAR kBufMallocSource[] = _T("qplatform\\qlib\\qutilitylib\\qbufmalloc");

std::string Contents(CQBuf& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()),
                     static_cast<size_t>(buffer.GetSize()));
}

void Fill(CQBuf& buffer, const std::string& bytes) {
  buffer.Alloc(static_cast<LONGLONG>(bytes.size()));
  std::memcpy(buffer.GetBuffer(), bytes.data(), bytes.size());
}

TEST(CQBufMalloc, SizedConstructionAllocatesOnlyForPositiveSizes) {
  const CQBufMalloc empty(0);
  EXPECT_EQ(const_cast<CQBufMalloc&>(empty).GetBuffer(), nullptr);
  CQBufMalloc negative(-5);
  EXPECT_EQ(negative.GetBuffer(), nullptr);
  EXPECT_EQ(negative.GetSize(), 0);
  CQBufMalloc sized(16);
  EXPECT_NE(sized.GetBuffer(), nullptr);
  EXPECT_EQ(sized.GetSize(), 16);
}

TEST(CQBufMalloc, CopyReplacesTheContents) {
  const std::string ten = "0123456789";
  const struct {
    int nLength;
    std::string expected;
  } cases[] = {
      {0, ""},
      {-1, ""},
      {std::numeric_limits<int>::min(), ""},
      {10, ten},
      {3, "012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nLength);
    CQBufMalloc buffer;
    Fill(buffer, std::string(100, 'x'));
    buffer.Copy(ten.data(), c.nLength);
    EXPECT_EQ(buffer.GetSize(), static_cast<LONGLONG>(c.expected.size()));
    EXPECT_EQ(Contents(buffer), c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(buffer.GetBuffer(), nullptr);
    }
  }
}

TEST(CQBufMalloc, ReallocKeepsTheSharedBytes) {
  CQBufMalloc buffer;
  Fill(buffer, "abcd");
  buffer.Realloc(8);
  EXPECT_EQ(buffer.GetSize(), 8);
  EXPECT_EQ(Contents(buffer).substr(0, 4), "abcd");
  buffer.Realloc(2);
  EXPECT_EQ(Contents(buffer), "ab");

  CQBufMalloc empty;
  empty.Realloc(6);
  EXPECT_NE(empty.GetBuffer(), nullptr);
  EXPECT_EQ(empty.GetSize(), 6);
}

// Realloc to 0 releases the block once and for all: the buffer is empty and usable again.
TEST(CQBufMalloc, ReallocToZeroEmptiesTheBuffer) {
  for (const LONGLONG nStart : {LONGLONG(0), LONGLONG(32)}) {
    SCOPED_TRACE(nStart);
    CQBufMalloc buffer;
    buffer.Alloc(nStart);
    buffer.Realloc(0);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
    buffer.Realloc(4);
    EXPECT_EQ(buffer.GetSize(), 4);
  }
}

TEST(CQBufMalloc, AllocOfZeroGivesAValidEmptyBlock) {
  CQBufMalloc buffer;
  Fill(buffer, "abc");
  buffer.Alloc(0);
  EXPECT_EQ(buffer.GetSize(), 0);
}

const LONGLONG kUnallocatable[] = {-1, std::numeric_limits<LONGLONG>::min(), CQBufMalloc::kMaxSize,
                                   std::numeric_limits<LONGLONG>::max()};

Entry OutOfMemory(LPCWSTR pszFunction) {
  return qfiletest::SystemEntry(ERROR_OUTOFMEMORY, pszFunction, kBufMallocSource);
}

TEST(CQBufMalloc, FailedAllocRaisesOutOfMemoryAndLeavesTheBufferEmpty) {
  for (const LONGLONG nSize : kUnallocatable) {
    SCOPED_TRACE(nSize);
    CQBufMalloc buffer;
    Fill(buffer, "held");
    const auto e = Raised([&] { buffer.Alloc(nSize); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetHResult(), static_cast<HRESULT>(0x8007000E));
    EXPECT_EQ(qfiletest::ErrorEntries(*e), std::vector<Entry>{OutOfMemory(_T("CQBufMalloc::Alloc"))});
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
  }
}

TEST(CQBufMalloc, FailedReallocRaisesOutOfMemoryAndKeepsTheBlock) {
  for (const LONGLONG nSize : kUnallocatable) {
    SCOPED_TRACE(nSize);
    CQBufMalloc buffer;
    Fill(buffer, "held");
    const auto e = Raised([&] { buffer.Realloc(nSize); });
    ASSERT_TRUE(e);
    EXPECT_EQ(qfiletest::ErrorEntries(*e), std::vector<Entry>{OutOfMemory(_T("CQBufMalloc::Realloc"))});
    EXPECT_EQ(Contents(buffer), "held");
  }
}

TEST(CQBufMalloc, FailedSizedConstructionRaisesWithItsFrame) {
  const auto e = Raised([] { CQBufMalloc buffer(CQBufMalloc::kMaxSize); });
  ASSERT_TRUE(e);
  const std::vector<Entry> entries = qfiletest::Entries(*e);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], OutOfMemory(_T("CQBufMalloc::Alloc")));
  EXPECT_EQ(entries[2].function, _T("CQBufMalloc::CQBufMalloc"));
}

TEST(CQBufMalloc, CopyRaisesWhenItsAllocRefuses) {
  // Copy allocates through the virtual Alloc; a refusal leaves Copy as an error.
  class CQRefusingBuf : public CQBufMalloc {
   public:
    void Alloc(LONGLONG) override {
      throw CQException(_T("refused"), 14, _T("test"), 1, _T("test"));
    }
  };
  CQRefusingBuf buffer;
  const auto e = Raised([&] { buffer.Copy("abc", 3); });
  ASSERT_TRUE(e);
  EXPECT_EQ(qfiletest::Entries(*e).back().function, _T("CQBuf::Copy"));
}

using CQBufCopyLogging = loggingtest::LoggingTest;

// A copy that fails after its block was allocated is logged once and leaves the new size.
TEST_F(CQBufCopyLogging, FailedCopyIsLoggedOnceAndReturns) {
  CQBufMalloc buffer;
  EXPECT_FALSE(Raised([&] { buffer.Copy(nullptr, 5); }));
  EXPECT_EQ(buffer.GetSize(), 5);
  const std::vector<loggingtest::Line> lines = event.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, QLOG_WARNING);
  EXPECT_FALSE(lines[0].force);
  const CQWString prefix = _T("CQBuf::Copy- ");
  EXPECT_EQ(lines[0].message.substr(0, prefix.size()), prefix);
  EXPECT_NE(lines[0].message.find(_T("Invalid function parameter.")), CQWString::npos);
  EXPECT_EQ(lines[0].message.back(), _T('\n'));
}

}  // namespace
