// CQCOMUtils::CreateObject: objects of a registered class, and the exception that names a class
// that cannot be created.
#include "qlib/qutilitylib/qcomutilities.h"

#include <gtest/gtest.h>

#include "qcom_test_support.h"

namespace {

using namespace qcomtest;

class CreateObjectTest : public ComStateTest {};

TEST_F(CreateObjectTest, UnregisteredClassNamesTheClassInTheEntryOfTheFailure) {
  const CQException e =
      CaughtFrom([] { CQCOMUtils::CreateObject(kUnregisteredCLSID, _T("KItemsLib::KItem")); });

  const CQXmlNode* failure = e.GetLastEntry(true);
  EXPECT_EQ(Child(failure, _T("description")), GetSystemErrorText(REGDB_E_CLASSNOTREG));
  EXPECT_EQ(Child(failure, _T("errorcode")), _T("-2147221164"));
  EXPECT_EQ(Child(failure, _T("ClassID")), _T("2ab4ed31-c71b-420f-8db9-535d9928c863"));
  EXPECT_EQ(Child(failure, _T("ProgID")), _T("KItemsLib::KItem"));
  EXPECT_EQ(e.GetHResult(), REGDB_E_CLASSNOTREG);

  // The text form: the system's text, the code and both values on top; the stack trace names
  // the method three times: its two guards, newest first, then the place of the failure.
  const CQWString text = Description(e);
  const CQWString top = GetSystemErrorText(REGDB_E_CLASSNOTREG) +
                        _T("\n\terrorcode:\t-2147221164\n"
                           "\tClassID:\t2ab4ed31-c71b-420f-8db9-535d9928c863\n"
                           "\tProgID:\tKItemsLib::KItem\n\nStack trace:\n");
  EXPECT_EQ(text.substr(0, top.size()), top);
  EXPECT_EQ(Occurrences(text, _T("\tqplatform\\qlib\\qutilitylib\\qcomutilities(")), 3u) << ::testing::PrintToString(text);
  EXPECT_EQ(Occurrences(text, _T(") : CQCOMUtils::CreateObject\n")), 3u) << ::testing::PrintToString(text);
}

TEST_F(CreateObjectTest, WithoutANameOnlyTheClassIsNamed) {
  const CQException e = CaughtFrom([] { CQCOMUtils::CreateObject(kUnregisteredCLSID, nullptr); });
  const CQXmlNode* failure = e.GetLastEntry(true);
  EXPECT_EQ(Child(failure, _T("ClassID")), _T("2ab4ed31-c71b-420f-8db9-535d9928c863"));
  EXPECT_EQ(Child(failure, _T("ProgID")), _T("<missing>"));
}

TEST_F(CreateObjectTest, AMissingServerModuleIsRaisedWithTheRuntimesCode) {
  CQRegistry::SetValue(ServerKey(kServedCLSID).c_str(), nullptr, _T("no such folder\\noserver.dll"));
  const CQException e = CaughtFrom([] { CQCOMUtils::CreateObject(kServedCLSID, _T("Test.Counter")); });
  const CQXmlNode* failure = e.GetLastEntry(true);
  EXPECT_EQ(e.GetHResult(), CO_E_DLLNOTFOUND);
  EXPECT_EQ(Child(failure, _T("ClassID")), _T("5a0c6d1e-3b7f-4c2a-9e41-7d2f8b6a1c01"));
  EXPECT_EQ(Child(failure, _T("ProgID")), _T("Test.Counter"));
}

TEST_F(CreateObjectTest, RegisteredClassGivesARunningObjectsIdentity) {
  RegisterTestServer();
  {
    const CQComPtr<IUnknown> first = CQCOMUtils::CreateObject(kServedCLSID, _T("Test.Counter"));
    ASSERT_TRUE(first);
    IUnknown* pIdentity = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)), S_OK);
    const CQComPtr<IUnknown> identity = CQComPtr<IUnknown>::Attach(pIdentity);
    EXPECT_EQ(identity.Get(), first.Get());

    // Each call makes a new object.
    const CQComPtr<IUnknown> second = CQCOMUtils::CreateObject(kServedCLSID, nullptr);
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
  }
  // Every reference was given back: the server has nothing alive and can go.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(TestServerLoaded());
}

}  // namespace
