// Plain VARIANT values for tables of cases: a value is a type plus a number or a text, made into a
// real VARIANT (with its own BSTR) only when a case runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "qcompat/com/com.h"

namespace comtest {

struct Value {
  VARTYPE vt = VT_EMPTY;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double r = 0;
  const char16_t* s = nullptr;
};

inline Value Empty() { return {VT_EMPTY}; }
inline Value Null() { return {VT_NULL}; }
inline Value Int(VARTYPE vt, std::int64_t i) { return {vt, i}; }
inline Value UInt(VARTYPE vt, std::uint64_t u) { return {vt, 0, u}; }
inline Value Real(VARTYPE vt, double r) { return {vt, 0, 0, r}; }
inline Value Bool(bool b) { return {VT_BOOL, b ? -1 : 0}; }
inline Value Text(const char16_t* s) { return {VT_BSTR, 0, 0, 0, s}; }
inline Value Error(SCODE sc) { return {VT_ERROR, sc}; }

inline VARIANT Make(const Value& v) {
  VARIANT var;
  VariantInit(&var);
  var.vt = v.vt;
  switch (v.vt) {
    case VT_I1: var.cVal = static_cast<CHAR>(v.i); break;
    case VT_I2: var.iVal = static_cast<SHORT>(v.i); break;
    case VT_I4: var.lVal = static_cast<LONG>(v.i); break;
    case VT_INT: var.intVal = static_cast<INT>(v.i); break;
    case VT_I8: var.llVal = v.i; break;
    case VT_UI1: var.bVal = static_cast<BYTE>(v.u); break;
    case VT_UI2: var.uiVal = static_cast<USHORT>(v.u); break;
    case VT_UI4: var.ulVal = static_cast<ULONG>(v.u); break;
    case VT_UINT: var.uintVal = static_cast<UINT>(v.u); break;
    case VT_UI8: var.ullVal = v.u; break;
    case VT_R4: var.fltVal = static_cast<FLOAT>(v.r); break;
    case VT_R8: var.dblVal = v.r; break;
    case VT_DATE: var.date = v.r; break;
    case VT_BOOL: var.boolVal = v.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_ERROR: var.scode = static_cast<SCODE>(v.i); break;
    case VT_BSTR: var.bstrVal = SysAllocString(v.s); break;
    default: break;
  }
  return var;
}

inline std::string Utf8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

// Checks that `got` holds exactly `want` (type and value; texts by content).
inline void ExpectHolds(const VARIANT& got, const Value& want) {
  ASSERT_EQ(got.vt, want.vt);
  switch (want.vt) {
    case VT_I1: EXPECT_EQ(static_cast<signed char>(got.cVal), want.i); break;
    case VT_I2: EXPECT_EQ(got.iVal, want.i); break;
    case VT_I4: EXPECT_EQ(got.lVal, want.i); break;
    case VT_INT: EXPECT_EQ(got.intVal, want.i); break;
    case VT_I8: EXPECT_EQ(got.llVal, want.i); break;
    case VT_UI1: EXPECT_EQ(got.bVal, want.u); break;
    case VT_UI2: EXPECT_EQ(got.uiVal, want.u); break;
    case VT_UI4: EXPECT_EQ(got.ulVal, want.u); break;
    case VT_UINT: EXPECT_EQ(got.uintVal, want.u); break;
    case VT_UI8: EXPECT_EQ(got.ullVal, want.u); break;
    case VT_R4: EXPECT_EQ(got.fltVal, static_cast<FLOAT>(want.r)); break;
    case VT_R8: EXPECT_EQ(got.dblVal, want.r); break;
    case VT_DATE: EXPECT_EQ(got.date, want.r); break;
    case VT_BOOL: EXPECT_EQ(got.boolVal, want.i ? VARIANT_TRUE : VARIANT_FALSE); break;
    case VT_ERROR: EXPECT_EQ(got.scode, want.i); break;
    case VT_BSTR:
      ASSERT_NE(got.bstrVal, nullptr);
      EXPECT_EQ(std::u16string(got.bstrVal, SysStringLen(got.bstrVal)), std::u16string(want.s)) << Utf8(want.s);
      break;
    default: break;
  }
}

// A VARIANT that is cleared at the end of the scope.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&v_); }
  explicit ScopedVariant(const Value& v) : v_(Make(v)) {}
  ~ScopedVariant() { VariantClear(&v_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  VARIANT* get() { return &v_; }
  VARIANT& operator*() { return v_; }
  VARIANT* operator->() { return &v_; }

 private:
  VARIANT v_;
};

}  // namespace comtest
