// CQException from a COM error: the entry it makes of a foreign failure, and the entries it
// rebuilds from E_QEXCEPTION.
#include <gtest/gtest.h>

#include "qcompat/com/com.h"
#include "qcompat/comsupport/com_error.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"

namespace {

// Error information with the given description and help file (null: not set); the caller owns
// the reference.
IErrorInfo* MakeErrorInfo(LPCWSTR pszDescription, LPCWSTR pszHelpFile) {
  ICreateErrorInfo* pCreate = nullptr;
  if (FAILED(CreateErrorInfo(&pCreate))) return nullptr;
  if (pszDescription) pCreate->SetDescription(const_cast<LPOLESTR>(pszDescription));
  if (pszHelpFile) pCreate->SetHelpFile(const_cast<LPOLESTR>(pszHelpFile));
  IErrorInfo* pInfo = nullptr;
  pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo));
  pCreate->Release();
  return pInfo;
}

CQWString Description(const CQException& e) {
  CQWString text;
  e.GetDescription(text);
  return text;
}

TEST(QExceptionFromComError, AForeignFailureBecomesOneEntryWithoutAPlace) {
  struct Case {
    const char* what;
    HRESULT hr;
    LPCWSTR infoDescription;  // null: no error information
    LPCWSTR helpFile;
    CQWString description;
    LPCWSTR trace;
  } cases[] = {
      {"system text", static_cast<HRESULT>(0x80070005), nullptr, nullptr,
       GetSystemErrorText(0x80070005), _T("\n\tUnknown file(Unknown line) : Unknown function\n")},
      {"empty error information", static_cast<HRESULT>(0x80070005), _T(""), nullptr,
       GetSystemErrorText(0x80070005), _T("\n\tUnknown file(Unknown line) : Unknown function\n")},
      {"description of the error information", E_FAIL, _T("Remote 5% failed."), nullptr,
       _T("Remote 5% failed."), _T("\n\tUnknown file(Unknown line) : Unknown function\n")},
      {"help file becomes the source file", E_FAIL, _T("x"), _T("items.chm"), _T("x"),
       _T("\n\titems.chm(Unknown line) : Unknown function\n")},
      {"IDispatch range", static_cast<HRESULT>(0x80040203), nullptr, nullptr,
       _T("IDispatch error #3"), _T("\n\tUnknown file(Unknown line) : Unknown function\n")},
  };
  for (const Case& c : cases) {
    IErrorInfo* pInfo = c.infoDescription ? MakeErrorInfo(c.infoDescription, c.helpFile) : nullptr;
    const CQException e(c.hr, pInfo);
    if (pInfo) pInfo->Release();

    CQWString code(16, 0);
    code.resize(static_cast<size_t>(_snwprintf(code.data(), code.size(), _T("%d"), c.hr)));
    const CQWString expected = c.description + _T("\n\terrorcode:\t") + code + _T("\n");
    CQWString doubled;
    for (WCHAR ch : expected) {
      doubled.push_back(ch);
      if (ch == _T('%')) doubled.push_back(ch);
    }
    EXPECT_EQ(Description(e), doubled + _T("\nStack trace:") + c.trace) << c.what;
    EXPECT_EQ(e.GetHResult(), c.hr) << c.what;
  }
}

TEST(QExceptionFromComError, EQExceptionRebuildsTheEntriesOfItsDescription) {
  CQException original(_T("Bad <value>."), QERR_INVALID_PARAMETER, _T("b"), 25, _T("B::g"));
  original.AddValue(_T("Name"), _T("a&b"));
  original.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, _T("a"), 10, _T("A::f"));
  CQWString xml;
  original.GetXML(xml);

  IErrorInfo* pInfo = MakeErrorInfo(xml.c_str(), nullptr);
  const CQException rebuilt(_com_error(E_QEXCEPTION, pInfo));  // takes the reference
  EXPECT_EQ(Description(rebuilt), Description(original));
  EXPECT_EQ(rebuilt.GetHResult(), E_FAIL);

  const CQException empty(E_QEXCEPTION, nullptr);
  EXPECT_EQ(empty.GetLastEntry(false), nullptr);
  EXPECT_EQ(empty.GetHResult(), 0);
}

}  // namespace
