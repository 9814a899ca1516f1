// Shared pieces of the type library tests: the generated test library loaded in a temporary state
// root, an owning pointer for COM references and text helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "calc.h"
#include "support/temp_state.h"

namespace calctest {

// Owns one COM reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** Out() {
    Reset();
    return &p_;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::string Narrow(const BSTR text) {
  std::string out;
  if (text)
    for (const WCHAR* at = text; *at; ++at) out += static_cast<char>(*at);
  return out;
}

// Takes a BSTR, frees it, answers its text.
inline std::string Take(BSTR text) {
  std::string out = Narrow(text);
  SysFreeString(text);
  return out;
}

class TypeLibTest : public testsupport::StateTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(Wide(CALC_TLB_PATH).c_str(), lib_.Out()), S_OK);
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ICalculator, calculator_.Out()), S_OK);
  }

  Ref<ITypeLib> lib_;
  Ref<ITypeInfo> calculator_;  // the dispatch view of the dual ICalculator
};

}  // namespace calctest
