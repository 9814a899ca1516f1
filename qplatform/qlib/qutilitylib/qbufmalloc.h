// CQBufMalloc: the byte buffer (qbuf.h) as one block on the C run-time heap, owned by the object.
//
// Sizes are never negative. Alloc and Realloc refuse a size below 0, of kMaxSize or more, or larger
// than one object of the platform may be (PTRDIFF_MAX: 2^31 - 1 on 32-bit Windows) without asking
// the heap, and raise the out-of-memory error (the system's text for ERROR_OUTOFMEMORY,
// code E_OUTOFMEMORY) as for a block the heap cannot give. Realloc to 0 releases the block and
// leaves the buffer empty. One thread at a time; not copyable.
#pragma once

#include "qlib/qutilitylib/qbuf.h"

class CQBufMalloc : public CQBuf {
 public:
  // 2^40 bytes (1 TiB): far beyond any block this system asks for, and the size past which the
  // sanitizers' heaps end the process instead of answering null.
  static constexpr LONGLONG kMaxSize = LONGLONG(1) << 40;

  CQBufMalloc() = default;
  // As the empty buffer, then Alloc(nSize) when nSize is greater than 0.
  explicit CQBufMalloc(LONGLONG nSize);
  ~CQBufMalloc() override;
  CQBufMalloc(const CQBufMalloc&) = delete;
  CQBufMalloc& operator=(const CQBufMalloc&) = delete;

  // Frees, then takes nSize bytes; 0 gives a valid block of no bytes. On failure the buffer is
  // left empty.
  void Alloc(LONGLONG nSize) override;
  // A buffer without block gets a new one; on failure block and size stay as they were.
  void Realloc(LONGLONG nSize) override;
  BYTE* GetBuffer() override { return m_pBuffer; }
  void Free() override;
  LONGLONG GetSize() override { return m_nSize; }

 private:
  BYTE* m_pBuffer = nullptr;
  LONGLONG m_nSize = 0;
};
