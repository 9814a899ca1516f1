// CQBuf: QLib's growable byte buffer, the interface: a block of bytes with a 64-bit size. Its one
// implementation is CQBufMalloc (qbufmalloc.h), a block on the C run-time heap.
//
// A buffer is a CQLock so that code can hold it with a CQLockHolder while it touches the bytes,
// but its Lock answers true and takes nothing: a buffer is used by one thread at a time, and one
// shared between threads needs a lock of its own.
//
// The virtual operations keep this order: Lock, Unlock, destructor, Alloc, Realloc, GetBuffer,
// Free, GetSize, Copy. Failures are CQExceptions (source file qplatform\qlib\qutilitylib\qbuf and
// qbufmalloc).
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qlock.h"

class CQBuf : public CQLock {
 public:
  bool Lock() override { return true; }
  void Unlock() override {}
  virtual ~CQBuf() = default;

  // Replaces the contents by an uninitialised block of nSize bytes.
  virtual void Alloc(LONGLONG nSize) = 0;
  // Changes the block to nSize bytes, keeping the bytes both sizes share.
  virtual void Realloc(LONGLONG nSize) = 0;
  // The first byte, for reading and writing; null while the buffer holds no block.
  virtual BYTE* GetBuffer() = 0;
  // Releases the block: no block, size 0.
  virtual void Free() = 0;
  virtual LONGLONG GetSize() = 0;
  // Replaces the contents by a copy of nLength bytes of pSource; nLength below 1 leaves the buffer
  // empty. A failure of the copy itself is logged (WARNING) and the buffer keeps its new size with
  // undefined bytes; a failure to allocate raises.
  virtual void Copy(const void* pSource, int nLength);

 protected:
  CQBuf() = default;
  CQBuf(const CQBuf&) = default;
  CQBuf& operator=(const CQBuf&) = default;
};
