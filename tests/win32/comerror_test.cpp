// The COM error round trip on the platform's runtime: a CQException raised inside QComGuard
// becomes E_QEXCEPTION with the exception's XML in the thread's error information, from which
// the caller rebuilds the same exception, through GetErrorInfo and through _com_error.
#include <gtest/gtest.h>

#include "qcompat/com/com.h"
#include "qcompat/comsupport/comsupport.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"
#include "win32_test_support.h"

namespace {

// {C3F2A4B1-5D6E-4F70-8192-A3B4C5D6E7F8}, an interface and a class of this test only.
const IID kIid = {0xC3F2A4B1, 0x5D6E, 0x4F70, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
const CLSID kClsid = {0xC3F2A4B2, 0x5D6E, 0x4F70, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
const WCHAR kFile[] = _T("tests\\win32\\comerror");
const WCHAR kMethod[] = _T("CThing::Fail");
// Entity characters and text beyond ASCII, which must survive the XML form.
const WCHAR kWhy[] = _T("no <way> & \"never\" gr\u00fc\u00df \u20ac");

HRESULT FailingCall() {
  return QComGuard(kMethod, kFile, 40, kIid, kClsid, [&] {
    CQException e(kWhy, 1010, kFile, 41, kMethod);
    e.AddValue(_T("Length"), 7);
    throw e;
  });
}

CQWString Xml(const CQException& e) {
  CQWString xml;
  e.GetXML(xml);
  return xml;
}

class ComErrorRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComErrorRoundTrip, GuardLeavesTheExceptionAsTheThreadsErrorInformation) {
  ASSERT_EQ(FailingCall(), E_QEXCEPTION);
  IErrorInfo* pInfo = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
  ASSERT_NE(pInfo, nullptr);
  GUID guid = GUID_NULL;
  pInfo->GetGUID(&guid);
  EXPECT_TRUE(IsEqualGUID(guid, kIid));
  BSTR description = nullptr;
  pInfo->GetDescription(&description);
  const CQWString text(description, SysStringLen(description));
  SysFreeString(description);

  const CQException rebuilt(E_QEXCEPTION, pInfo);
  pInfo->Release();
  CQException expected(kWhy, 1010, kFile, 41, kMethod);
  expected.AddValue(_T("Length"), 7);
  expected.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, kFile, 40, kMethod);
  EXPECT_EQ(win32test::Narrow(text), win32test::Narrow(Xml(expected)));
  CQWString rebuiltText, expectedText;
  rebuilt.GetDescription(rebuiltText);
  expected.GetDescription(expectedText);
  EXPECT_EQ(win32test::Narrow(rebuiltText), win32test::Narrow(expectedText));

  IErrorInfo* pAgain = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &pAgain), S_FALSE);
  EXPECT_EQ(pAgain, nullptr);
}

TEST_F(ComErrorRoundTrip, ComErrorOfTheFailureRebuildsTheSameException) {
  const HRESULT hr = FailingCall();
  IErrorInfo* pInfo = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
  // _com_error takes over the reference.
  const CQException rebuilt{_com_error(hr, pInfo, false)};
  CQWString description;
  rebuilt.GetDescription(description);
  EXPECT_NE(description.find(kWhy), CQWString::npos) << win32test::Narrow(description);
  // 1010 is no HRESULT, so the exception answers E_FAIL.
  EXPECT_EQ(rebuilt.GetHResult(), E_FAIL);
}

TEST_F(ComErrorRoundTrip, ForeignFailureTakesThePlatformsText) {
  const CQException e(E_ACCESSDENIED, nullptr);
  CQWString description;
  e.GetDescription(description);
  WCHAR szText[512] = {};
  ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(E_ACCESSDENIED), 0, szText, 512, nullptr),
            0u);
  CQWString platform = szText;
  while (!platform.empty() && (platform.back() == _T('\n') || platform.back() == _T('\r'))) platform.pop_back();
  EXPECT_NE(description.find(platform), CQWString::npos)
      << win32test::Narrow(description) << " / " << win32test::Narrow(platform);
}

}  // namespace
