// What the items library's tests share that needs only its contract (kitems.h) and the class
// framework's wrappers, so that a client of the registered module can use it too: owned texts,
// the calls most tests make, the values compared as the XML form must keep them, one value of
// every kind the form holds, and the failure a member reported, rebuilt from the thread's error
// information.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kitems.h"
#include "qcompat/atl/atl.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qexception.h"

namespace kitemstest {

inline CQWString Text(BSTR bstr) { return bstr ? CQWString(bstr, SysStringLen(bstr)) : CQWString(); }

// A BSTR result taken over (and freed) as text.
inline CQWString Take(BSTR bstr) {
  CQWString text = Text(bstr);
  SysFreeString(bstr);
  return text;
}

inline CComVariant Omitted() {
  CComVariant omitted;
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  return omitted;
}

template <class I>
CQWString SaveOf(I* pObject) {
  BSTR xml = nullptr;
  EXPECT_EQ(pObject->SaveToXML(&xml), S_OK);
  return Take(xml);
}

template <class I>
CQWString TextFormOf(I* pObject) {
  BSTR text = nullptr;
  EXPECT_EQ(pObject->ToString(Omitted(), &text), S_OK);
  return Take(text);
}

template <class I>
HRESULT Load(I* pObject, const CQWString& xml) {
  CComBSTR text(static_cast<int>(xml.size()), xml.data());
  return pObject->LoadFromXML(text);
}

inline void Set(IKItem* pItem, LPCWSTR pszName, const VARIANT& value) {
  CComBSTR name(pszName);
  ASSERT_EQ(pItem->put_Value(name, value), S_OK) << testing::PrintToString(CQWString(pszName));
}

inline CComVariant Get(IKItem* pItem, LPCWSTR pszName) {
  CComBSTR name(pszName);
  CComVariant value;
  EXPECT_EQ(pItem->get_Value(name, &value), S_OK);
  return value;
}

// The failure the last member reported on this thread: its error information rebuilt as the
// exception the member raised (empty when there is none).
inline CQException LastError(HRESULT hr) {
  IErrorInfo* pInfo = nullptr;
  GetErrorInfo(0, &pInfo);
  CQException exception(hr, pInfo);
  if (pInfo) pInfo->Release();
  return exception;
}

// The newest entry that is not a frame: its description, code and named values (text as written).
struct SKFailure {
  CQWString strDescription;
  int nCode = 0;
  std::map<CQWString, CQWString> values;
};

inline int Number(const CQWString& text) { return std::atoi(std::string(text.begin(), text.end()).c_str()); }

inline SKFailure FailureIn(const CQException& exception) {
  SKFailure failure;
  if (const CQXmlNode* entry = exception.GetLastEntry(true)) {
    for (const CQXmlNode* child : entry->GetChildren()) {
      const CQWString& name = child->GetName();
      if (name == _T("description"))
        failure.strDescription = child->GetValue();
      else if (name == _T("errorcode"))
        failure.nCode = Number(child->GetValue());
      else
        failure.values[name] = child->GetValue();
    }
  }
  return failure;
}

inline SKFailure FailureOf(HRESULT hr) { return FailureIn(LastError(hr)); }

// Two values alike as the XML form must keep them: the same type and the same bits (texts
// compared unit for unit; this library's objects by their XML forms).
inline bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_BSTR: return Text(a.bstrVal) == Text(b.bstrVal);
    case VT_DECIMAL: return std::memcmp(&a.decVal, &b.decVal, sizeof(DECIMAL)) == 0;
    case VT_DISPATCH: {
      CComQIPtr<IKObject> x(a.pdispVal), y(b.pdispVal);
      return x && y && SaveOf(x.p) == SaveOf(y.p);
    }
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.uiVal == b.uiVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return a.ulVal == b.ulVal;
    default: return a.ullVal == b.ullVal;  // VT_I8, VT_UI8, VT_R8, VT_DATE, VT_CY
  }
}

// A VARIANT of type vt whose value's bytes are bits.
inline CComVariant Bits(VARTYPE vt, ULONGLONG bits) {
  CComVariant v;
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

inline CComVariant Real(double d) {
  CComVariant v;
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

inline CComVariant TextValue(const CQWString& text) {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

inline CComVariant Decimal(ULONG hi, ULONGLONG lo, BYTE scale, BYTE sign) {
  CComVariant v;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  v.decVal.scale = scale;
  v.decVal.sign = sign;
  v.vt = VT_DECIMAL;
  return v;
}

inline CComVariant Object(IUnknown* p) { return CComVariant(p); }

struct SKNamed {
  LPCWSTR pszName;
  CComVariant value;
};

// One value of every type the form holds, the awkward ones among them.
inline std::vector<SKNamed> EveryKindOfValue() {
  CQWString awkward = _T("<tag attr=\"v\"> & 'q' \u00e4\u20ac\U0001F600 \t\n\r end");
  awkward += CQWString(1, 0);                           // an embedded NUL
  awkward += CQWString(1, static_cast<WCHAR>(0xD800));  // a lone high surrogate
  awkward += _T("x");
  awkward += CQWString(1, static_cast<WCHAR>(0xDC00));  // a lone low surrogate
  awkward += CQWString(1, static_cast<WCHAR>(0x1));
  awkward += CQWString(1, static_cast<WCHAR>(0xFFFF));
  CComVariant cy;
  cy.vt = VT_CY;
  cy.cyVal.int64 = -123456789;  // -12345.6789
  CComVariant date;
  date.vt = VT_DATE;
  date.date = 45429.57326967592;  // 2024-05-17 13:45:30.5: written as its day number
  CComVariant midday;
  midday.vt = VT_DATE;
  midday.date = 45429.5;
  CComVariant error;
  error.vt = VT_ERROR;
  error.scode = DISP_E_PARAMNOTFOUND;
  CComVariant null;
  null.vt = VT_NULL;
  return {
      {_T("Empty"), CComVariant()},
      {_T("Null"), null},
      {_T("I1"), Bits(VT_I1, 0x80)},
      {_T("I2"), Bits(VT_I2, 0x8000)},
      {_T("I4"), Bits(VT_I4, 0x80000000)},
      {_T("I8"), Bits(VT_I8, 0x8000000000000000ULL)},
      {_T("Int"), Bits(VT_INT, 0xFFFFFFFF)},
      {_T("UI1"), Bits(VT_UI1, 0xFF)},
      {_T("UI2"), Bits(VT_UI2, 0xFFFF)},
      {_T("UI4"), Bits(VT_UI4, 0xFFFFFFFF)},
      {_T("UI8"), Bits(VT_UI8, 0xFFFFFFFFFFFFFFFFULL)},
      {_T("UInt"), Bits(VT_UINT, 7)},
      {_T("R4"), Bits(VT_R4, 0x3DCCCCCD)},     // 0.1f
      {_T("R4NaN"), Bits(VT_R4, 0xFFC00001)},  // a negative NaN with a payload
      {_T("R4NaNSignalling"), Bits(VT_R4, 0x7F800001)},  // quiet once it passes through an x87 register
      {_T("R8"), Real(0.1)},
      {_T("R8Tiny"), Real(std::numeric_limits<double>::denorm_min())},
      {_T("R8Max"), Real(std::numeric_limits<double>::max())},
      {_T("R8MinusZero"), Real(-0.0)},
      {_T("R8Inf"), Real(-std::numeric_limits<double>::infinity())},
      {_T("R8NaN"), Real(std::numeric_limits<double>::quiet_NaN())},
      {_T("R8NaNPayload"), Bits(VT_R8, 0x7FF0000000000001ULL)},  // a signalling NaN
      {_T("Cy"), cy},
      {_T("Date"), date},
      {_T("Midday"), midday},
      {_T("DateNaN"), Bits(VT_DATE, 0x7FF0000000000001ULL)},  // signalling, as R8NaNPayload
      {_T("Bool"), CComVariant(true)},
      {_T("False"), CComVariant(false)},
      {_T("Text"), TextValue(awkward)},
      {_T("EmptyText"), TextValue(CQWString())},
      {_T("Blank"), TextValue(_T("  "))},
      {_T("Error"), error},
      {_T("Decimal"), Decimal(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 28, DECIMAL_NEG)},
      {_T("DecimalZero"), Decimal(0, 0, 2, DECIMAL_NEG)},
  };
}

}  // namespace kitemstest
