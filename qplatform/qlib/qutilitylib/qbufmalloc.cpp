#include "qlib/qutilitylib/qbufmalloc.h"

#include <cstdint>
#include <cstdlib>

#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qbufmalloc")

namespace {

// Within kMaxSize and within what one object of this platform may span: on 32-bit Windows that is
// far below kMaxSize, and a larger size would reach malloc cut down to its low bits.
bool IsAllocatable(LONGLONG nSize) {
  return nSize >= 0 && nSize < CQBufMalloc::kMaxSize &&
         static_cast<unsigned long long>(nSize) <= static_cast<unsigned long long>(PTRDIFF_MAX);
}

[[noreturn]] void ThrowOutOfMemory(int nLine, LPCWSTR pszMethod) {
  throw QSystemErrorException(ERROR_OUTOFMEMORY, QSOURCEFILE, nLine, pszMethod);
}

}  // namespace

CQBufMalloc::CQBufMalloc(LONGLONG nSize) {
  QGuard(_T("CQBufMalloc::CQBufMalloc"), QSOURCEFILE, __LINE__, [&] {
    if (nSize > 0) Alloc(nSize);
  });
}

CQBufMalloc::~CQBufMalloc() {
  QLogGuard(_T("CQBufMalloc::~CQBufMalloc"), QSOURCEFILE, __LINE__, [&] { Free(); });
}

void CQBufMalloc::Alloc(LONGLONG nSize) {
  static const WCHAR kMethod[] = _T("CQBufMalloc::Alloc");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    Free();
    if (!IsAllocatable(nSize)) ThrowOutOfMemory(__LINE__, kMethod);
    BYTE* pBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(nSize)));
    if (!pBuffer && nSize > 0) ThrowOutOfMemory(__LINE__, kMethod);
    m_pBuffer = pBuffer;
    m_nSize = nSize;
  });
}

void CQBufMalloc::Realloc(LONGLONG nSize) {
  static const WCHAR kMethod[] = _T("CQBufMalloc::Realloc");
  if (!IsAllocatable(nSize)) ThrowOutOfMemory(__LINE__, kMethod);
  // The heap's reallocation to 0 may free the block and answer null, which would read as a
  // failure that kept the block: release it here instead, so it is freed exactly once.
  if (nSize == 0) {
    Free();
    return;
  }
  BYTE* pBuffer = static_cast<BYTE*>(std::realloc(m_pBuffer, static_cast<size_t>(nSize)));
  if (!pBuffer) ThrowOutOfMemory(__LINE__, kMethod);
  m_pBuffer = pBuffer;
  m_nSize = nSize;
}

void CQBufMalloc::Free() {
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
  m_nSize = 0;
}
