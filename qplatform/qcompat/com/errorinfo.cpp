// The error information object and the per-thread slot that carries one from a failing call to
// its caller.
#include "qcompat/com/errorinfo.h"

#include <atomic>
#include <mutex>
#include <new>

#include "qcompat/base/debugassert.h"
#include "qcompat/com/bstr.h"

namespace {

// Owns one BSTR; null is a valid (empty) value.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(value_); }

  HRESULT Set(LPCOLESTR text) {
    BSTR fresh = nullptr;
    if (text && !(fresh = SysAllocString(text))) return E_OUTOFMEMORY;
    SysFreeString(value_);
    value_ = fresh;
    return S_OK;
  }
  // A new BSTR for the caller; null when the value is null.
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!value_) return S_OK;
    *out = SysAllocStringLen(value_, SysStringLen(value_));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  BSTR value_ = nullptr;
};

// What CreateErrorInfo makes. Any thread may use it: the count is atomic and the fields are
// guarded, since the object travels with a failure from thread to thread.
class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppvObject = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppvObject = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    QCOMPAT_DEBUG_ASSERT(left != static_cast<ULONG>(-1));  // the count was above zero
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* pBstrSource) override { return Get(source_, pBstrSource); }
  STDMETHODIMP GetDescription(BSTR* pBstrDescription) override { return Get(description_, pBstrDescription); }
  STDMETHODIMP GetHelpFile(BSTR* pBstrHelpFile) override { return Get(help_file_, pBstrHelpFile); }
  STDMETHODIMP GetHelpContext(DWORD* pdwHelpContext) override {
    if (!pdwHelpContext) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    *pdwHelpContext = help_context_;
    return S_OK;
  }

  STDMETHODIMP SetGUID(REFGUID rguid) override {
    std::lock_guard<std::mutex> lock(mutex_);
    guid_ = rguid;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR szSource) override { return Set(source_, szSource); }
  STDMETHODIMP SetDescription(LPOLESTR szDescription) override { return Set(description_, szDescription); }
  STDMETHODIMP SetHelpFile(LPOLESTR szHelpFile) override { return Set(help_file_, szHelpFile); }
  STDMETHODIMP SetHelpContext(DWORD dwHelpContext) override {
    std::lock_guard<std::mutex> lock(mutex_);
    help_context_ = dwHelpContext;
    return S_OK;
  }

 private:
  HRESULT Get(const OwnedBstr& field, BSTR* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field.CopyTo(out);
  }
  HRESULT Set(OwnedBstr& field, LPCOLESTR text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field.Set(text);
  }

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  GUID guid_ = GUID_NULL;
  OwnedBstr source_;
  OwnedBstr description_;
  OwnedBstr help_file_;
  DWORD help_context_ = 0;
};

// The calling thread's error information; released when the thread ends.
class ThreadErrorInfo {
 public:
  ~ThreadErrorInfo() {
    if (IErrorInfo* left = Exchange(nullptr)) left->Release();
  }
  // Takes over `fresh` (already counted) and hands back what was there.
  IErrorInfo* Exchange(IErrorInfo* fresh) {
    IErrorInfo* old = current_;
    current_ = fresh;
    return old;
  }

 private:
  IErrorInfo* current_ = nullptr;
};

thread_local ThreadErrorInfo t_error_info;

}  // namespace

STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = new (std::nothrow) ErrorInfo();
  return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}

STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  if (perrinfo) perrinfo->AddRef();
  // Released after the slot holds the new one, so a Release that reaches back here sees it.
  if (IErrorInfo* old = t_error_info.Exchange(perrinfo)) old->Release();
  return S_OK;
}

STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  if (dwReserved != 0) return E_INVALIDARG;
  *pperrinfo = t_error_info.Exchange(nullptr);
  return *pperrinfo ? S_OK : S_FALSE;
}
