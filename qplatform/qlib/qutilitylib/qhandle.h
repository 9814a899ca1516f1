// Owners of the platform's file handles: CQHandle closes a kernel handle (CreateFileW's, say) with
// CloseHandle, CQFindHandle ends a directory search with FindClose. Each holds at most one handle;
// empty is null or INVALID_HANDLE_VALUE, which both say "no handle". Movable, not copyable; one
// thread at a time.
#pragma once

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"

template <BOOL(WINAPI* Close)(HANDLE)>
class CQHandleOwner {
 public:
  CQHandleOwner() noexcept = default;
  explicit CQHandleOwner(HANDLE hHandle) noexcept : m_hHandle(hHandle) {}
  CQHandleOwner(CQHandleOwner&& other) noexcept : m_hHandle(other.Detach()) {}
  CQHandleOwner& operator=(CQHandleOwner&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  CQHandleOwner(const CQHandleOwner&) = delete;
  CQHandleOwner& operator=(const CQHandleOwner&) = delete;
  ~CQHandleOwner() { Reset(); }

  HANDLE Get() const noexcept { return m_hHandle; }
  bool IsValid() const noexcept {
    return m_hHandle != nullptr && m_hHandle != INVALID_HANDLE_VALUE;
  }
  explicit operator bool() const noexcept { return IsValid(); }

  // Closes the handle held, if any, and takes hHandle.
  void Reset(HANDLE hHandle = nullptr) noexcept {
    const HANDLE hOld = m_hHandle;
    m_hHandle = hHandle;
    if (hOld != nullptr && hOld != INVALID_HANDLE_VALUE) Close(hOld);
  }
  // Gives the handle up to the caller, who then closes it.
  HANDLE Detach() noexcept {
    const HANDLE hHandle = m_hHandle;
    m_hHandle = nullptr;
    return hHandle;
  }

 private:
  HANDLE m_hHandle = nullptr;
};

typedef CQHandleOwner<CloseHandle> CQHandle;
typedef CQHandleOwner<FindClose> CQFindHandle;
