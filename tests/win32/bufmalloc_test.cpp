// CQBufMalloc on 32-bit Windows: a size that size_t cannot hold, or that no object may span, is
// refused as out of memory before it reaches the heap, instead of being cut to its low bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qexception.h"

namespace {

HRESULT ResultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CQException& e) {
    return e.GetHResult();
  }
  return S_OK;
}

TEST(BufMalloc32, ThisIsThe32BitPlatform) { static_assert(sizeof(size_t) == 4); }

TEST(BufMalloc32, SizesBeyondWhatTheHeapCanTakeAreOutOfMemory) {
  const LONGLONG sizes[] = {(LONGLONG(1) << 32) + 16, LONGLONG(1) << 32, (LONGLONG(1) << 39) + 1,
                            LONGLONG(PTRDIFF_MAX) + 1};
  for (const LONGLONG size : sizes) {
    CQBufMalloc buffer(16);
    EXPECT_EQ(ResultOf([&] { buffer.Alloc(size); }), E_OUTOFMEMORY) << size;
    EXPECT_EQ(buffer.GetSize(), 0) << size;
    EXPECT_EQ(buffer.GetBuffer(), nullptr) << size;
  }
}

TEST(BufMalloc32, ReallocBeyondWhatTheHeapCanTakeKeepsTheBlock) {
  CQBufMalloc buffer(16);
  BYTE* pBlock = buffer.GetBuffer();
  EXPECT_EQ(ResultOf([&] { buffer.Realloc((LONGLONG(1) << 32) + 16); }), E_OUTOFMEMORY);
  EXPECT_EQ(buffer.GetSize(), 16);
  EXPECT_EQ(buffer.GetBuffer(), pBlock);
}

TEST(BufMalloc32, ConstructionBeyondWhatTheHeapCanTakeRaises) {
  EXPECT_EQ(ResultOf([] { CQBufMalloc buffer((LONGLONG(1) << 32) + 16); }), E_OUTOFMEMORY);
}

TEST(BufMalloc32, OrdinarySizesStillWork) {
  CQBufMalloc buffer(4096);
  ASSERT_NE(buffer.GetBuffer(), nullptr);
  buffer.GetBuffer()[4095] = 1;
  buffer.Realloc(1 << 20);
  EXPECT_EQ(buffer.GetSize(), 1 << 20);
  EXPECT_EQ(buffer.GetBuffer()[4095], 1);
}

}  // namespace
