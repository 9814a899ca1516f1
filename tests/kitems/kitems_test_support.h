// What the items library's tests share: new objects of the library's classes used directly
// (without a module), owned texts and VARIANTs, the values compared as the XML form must keep
// them, and the failure a member reported, rebuilt from the thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kenum.h"
#include "kitem.h"
#include "kitemserrors.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qexception.h"

namespace kitemstest {

inline CComPtr<IKItem> NewItem() {
  CComObject<CKItem>* p = nullptr;
  EXPECT_EQ(CComObject<CKItem>::CreateInstance(&p), S_OK);
  return CComPtr<IKItem>(p);
}

inline CComPtr<IKEnum> NewEnum() {
  CComObject<CKEnum>* p = nullptr;
  EXPECT_EQ(CComObject<CKEnum>::CreateInstance(&p), S_OK);
  return CComPtr<IKEnum>(p);
}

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
      if (name == _T("description")) failure.strDescription = child->GetValue();
      else if (name == _T("errorcode")) failure.nCode = Number(child->GetValue());
      else failure.values[name] = child->GetValue();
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
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return a.uiVal == b.uiVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return a.ulVal == b.ulVal;
    default: return a.ullVal == b.ullVal;  // VT_I8, VT_UI8, VT_R8, VT_DATE, VT_CY
  }
}

}  // namespace kitemstest
