// OleRun and the task allocator's interface.
#include <gtest/gtest.h>

#include "qcompat/com/com.h"

namespace {

// An object that may or may not have a running state, and counts what OleRun does to it.
class MaybeRunnable : public IRunnableObject {
 public:
  explicit MaybeRunnable(bool runnable, HRESULT runResult = S_OK) : runnable_(runnable), runResult_(runResult) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (riid == IID_IUnknown || (runnable_ && riid == IID_IRunnableObject)) {
      *ppvObject = static_cast<IRunnableObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
  STDMETHODIMP Run(LPBINDCTX) override {
    ++runs;
    return runResult_;
  }
  STDMETHODIMP_(BOOL) IsRunning() override { return runs > 0; }
  STDMETHODIMP LockRunning(BOOL, BOOL) override { return S_OK; }
  STDMETHODIMP SetContainedObject(BOOL) override { return S_OK; }

  ULONG refs = 1;
  int runs = 0;

 private:
  bool runnable_;
  HRESULT runResult_;
};

TEST(OleRun, RunsARunnableObjectAndPassesItsAnswer) {
  const struct {
    bool runnable;
    HRESULT runResult;
    HRESULT expected;
    int runs;
  } cases[] = {{true, S_OK, S_OK, 1}, {true, E_FAIL, E_FAIL, 1}, {false, S_OK, S_OK, 0}};
  for (const auto& c : cases) {
    MaybeRunnable object(c.runnable, c.runResult);
    EXPECT_EQ(OleRun(&object), c.expected);
    EXPECT_EQ(object.runs, c.runs);
    EXPECT_EQ(object.refs, 1u) << "OleRun releases what it took";
  }
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(CoGetMalloc, HandsOutTheTaskAllocator) {
  IMalloc* allocator = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &allocator), S_OK);
  void* block = allocator->Alloc(40);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(allocator->GetSize(block), 40u);
  CoTaskMemFree(block);  // the same heap as CoTaskMemAlloc
  block = CoTaskMemAlloc(8);
  allocator->Free(block);
  allocator->Release();
  EXPECT_EQ(CoGetMalloc(2, &allocator), E_INVALIDARG);
  EXPECT_EQ(allocator, nullptr);
}

}  // namespace
