// The dispatcher late-bound: its IDispatch served from the registered KEventLib, driven by member
// names as a script would, arguments as late-bound callers pass them (omitted, by reference,
// coerced), and failures arriving as DISP_E_EXCEPTION with the error's XML form.
#include <gtest/gtest.h>

#include "dispatch_typeinfo.h"
#include "dispatcher_fixture.h"

namespace keventtest {
namespace {

class DispatchTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    ASSERT_EQ(dispatcher->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf())),
              S_OK);
  }
  void TearDown() override {
    pDispatch.Reset();
    DispatcherTest::TearDown();
  }

  // A method's or property's result.
  CComVariant Call(LPCWSTR pszName, std::vector<CComVariant> args = {}, WORD wFlags = DISPATCH_METHOD) {
    CComVariant result;
    EXPECT_EQ(InvokeByName(pDispatch.Get(), pszName, wFlags, std::move(args), &result), S_OK) << "calling a member";
    return result;
  }

  CQComPtr<IDispatch> pDispatch;
};

TEST_F(DispatchTest, TheTypeInformationIsThatOfTheDispatcherInterface) {
  ExpectTypeInfoOf(pDispatch.Get(), IID__IKEventDispatcher);
}

TEST_F(DispatchTest, AListenerRegisteredAndEventsPostedByName) {
  const CQComPtr<TestListener> pListener = TestListener::Create();
  // The cookie arrives as a script's integer and is coerced to the member's unsigned type.
  Call(_T("AddListener"), {CComVariant(pListener->Unknown()), CComVariant(LONG{3})});
  EXPECT_EQ(Call(_T("GetListenerCount")).lVal, 1);
  EXPECT_EQ(Call(_T("HasListenerListChanged")).boolVal, VARIANT_TRUE);

  Call(_T("AddEvent"), {CComVariant(LONG{7})});
  Call(_T("AddEvent"), {CComVariant(_T("text"))});
  const CComVariant flushed = Call(_T("FlushEvents"), {Omitted()});
  ASSERT_EQ(flushed.vt, VT_BOOL);
  EXPECT_EQ(flushed.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(_T("GetEventCount")).lVal, 0);
  ASSERT_GE(pListener->Count(), 1u);
  EXPECT_EQ(pListener->Numbers()[0], 7);

  Call(_T("RemoveListener"), {CComVariant(LONG{3})});
  EXPECT_EQ(Call(_T("GetListenerCount")).lVal, 0);
}

TEST_F(DispatchTest, SerializeEventsIsAProperty) {
  EXPECT_EQ(Call(_T("SerializeEvents"), {}, DISPATCH_PROPERTYGET).boolVal, VARIANT_FALSE);
  Call(_T("SerializeEvents"), {CComVariant(true)}, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(Call(_T("SerializeEvents"), {}, DISPATCH_PROPERTYGET).boolVal, VARIANT_TRUE);
}

TEST_F(DispatchTest, AnEventPassedByReferenceIsQueuedByValue) {
  const CQComPtr<TestListener> pListener = AddListener(1, {}, BlockingFirstCall());
  ASSERT_EQ(Post(0), S_OK);
  ASSERT_TRUE(pListener->WaitForCount(1));
  LONG nValue = 41;
  CComVariant byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &nValue;
  Call(_T("AddEvent"), {byRef});
  byRef.vt = VT_EMPTY;  // it owns nothing
  nValue = -1;

  gate.Open();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(pListener->Numbers(), (std::vector<LONG>{0, 41}));
}

TEST_F(DispatchTest, AFailureArrivesAsTheExceptionWithTheErrorsXML) {
  const CQComPtr<TestListener> pBroken =
      TestListener::Create({.bAnswersListener = false, .hrQueryListener = E_UNEXPECTED});
  EXCEPINFO excepInfo = {};

  const HRESULT hr = InvokeByName(pDispatch.Get(), _T("AddListener"), DISPATCH_METHOD,
                                  {CComVariant(pBroken->Unknown()), CComVariant(LONG{1})}, nullptr, &excepInfo);

  ASSERT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(excepInfo.scode, E_QEXCEPTION);
  CQException error;
  error.SetXML(excepInfo.bstrDescription ? excepInfo.bstrDescription : _T(""));
  EXPECT_EQ(error.GetHResult(), E_UNEXPECTED);
  const CQXmlNode* pFrame = error.GetLastEntry(false);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->FindChildren(_T("sourcefunction"))[0]->GetValue(), _T("_CKEventDispatcher::AddListener"));
  EXPECT_EQ(pFrame->FindChildren(_T("sourcefile"))[0]->GetValue(), _T("qplatform\\kevent\\_keventdispatcher"));
  SysFreeString(excepInfo.bstrSource);
  SysFreeString(excepInfo.bstrDescription);
  SysFreeString(excepInfo.bstrHelpFile);
}

}  // namespace
}  // namespace keventtest
