// Owners of what the COM runtime hands out, so that no path forgets to give it back:
//
//   CQComPtr<I>       one counted reference to an interface, released when the holder goes;
//                     copying adds a reference, moving hands it over
//   CQCoTaskMemPtr<T> a block of the task allocator (a text from ProgIDFromCLSID, say), freed
//                     with CoTaskMemFree
//
// One thread at a time per holder; the object pointed at decides its own threading.
#pragma once

#include <memory>
#include <utility>

#include "qcompat/com/com.h"

struct CQCoTaskMemFree {
  void operator()(void* pv) const noexcept { CoTaskMemFree(pv); }
};
template <class T>
using CQCoTaskMemPtr = std::unique_ptr<T, CQCoTaskMemFree>;

template <class T>
class CQComPtr {
 public:
  CQComPtr() noexcept = default;
  // Adds a reference of its own; the caller keeps the one it has.
  explicit CQComPtr(T* p) noexcept : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  CQComPtr(const CQComPtr& other) noexcept : CQComPtr(other.m_p) {}
  CQComPtr(CQComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CQComPtr& operator=(const CQComPtr& other) noexcept {
    CQComPtr copy(other);
    Swap(copy);
    return *this;
  }
  CQComPtr& operator=(CQComPtr&& other) noexcept {
    CQComPtr moved(std::move(other));
    Swap(moved);
    return *this;
  }
  ~CQComPtr() { Reset(); }

  // Takes over a reference the caller owns (the out-parameter of a creation, say).
  static CQComPtr Attach(T* p) noexcept {
    CQComPtr holder;
    holder.m_p = p;
    return holder;
  }
  // Hands the reference to the caller, who then releases it.
  T* Detach() noexcept { return std::exchange(m_p, nullptr); }
  // Releases the reference held, if any.
  void Reset() noexcept {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  // For an out-parameter: releases what is held and gives the slot to be filled.
  T** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return &m_p;
  }
  void Swap(CQComPtr& other) noexcept { std::swap(m_p, other.m_p); }

  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
