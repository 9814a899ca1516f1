#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/test_objects.h"
#include "qcompat/comsupport/comsupport.h"

using comtest::CountingDispatch;
using comtest::CountingErrorInfo;

namespace {

std::u16string SystemText(HRESULT hr) {
  WCHAR* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string s = n ? std::u16string(text, n) : u"";
  if (text) LocalFree(text);
  return s;
}

ICreateErrorInfo* NewErrorInfo(const char16_t* description, const char16_t* source, const char16_t* help_file) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetHelpFile(const_cast<LPOLESTR>(help_file));
  create->SetHelpContext(5);
  create->SetGUID(IID_IDispatch);
  return create;
}

IErrorInfo* AsErrorInfo(ICreateErrorInfo* create) {
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  return info;
}

TEST(ComError, SystemMessageLosesItsTrailingLineBreak) {
  const std::u16string system = SystemText(E_ACCESSDENIED);
  ASSERT_GE(system.size(), 2u) << "the system has a text for E_ACCESSDENIED";
  ASSERT_EQ(system.substr(system.size() - 2), u"\r\n");
  _com_error e(E_ACCESSDENIED);
  EXPECT_EQ(std::u16string(e.ErrorMessage()), system.substr(0, system.size() - 2));
  EXPECT_EQ(e.ErrorMessage(), e.ErrorMessage()) << "made once and kept";
}

TEST(ComError, IDispatchRangeWithoutSystemTextIsNumbered) {
  const HRESULT hr = static_cast<HRESULT>(0x80040250);
  ASSERT_TRUE(SystemText(hr).empty());
  _com_error e(hr);
  EXPECT_EQ(std::u16string(e.ErrorMessage()), u"IDispatch error #80");
  EXPECT_EQ(e.WCode(), 0x50);
}

TEST(ComError, UnknownCodeIsShownInHex) {
  const HRESULT hr = static_cast<HRESULT>(0x8FFF12AB);
  ASSERT_TRUE(SystemText(hr).empty());
  _com_error e(hr);
  EXPECT_EQ(std::u16string(e.ErrorMessage()), u"Unknown error 0x8FFF12AB");
  EXPECT_EQ(e.WCode(), 0);
  // The range starts above its base code, which is itself unknown.
  EXPECT_EQ(std::u16string(_com_error(static_cast<HRESULT>(0x80040200)).ErrorMessage()).rfind(u"IDispatch", 0),
            std::u16string::npos);
}

TEST(ComError, WCodeMapsTheIDispatchRange) {
  EXPECT_EQ(_com_error::WCodeToHRESULT(0x50), static_cast<HRESULT>(0x80040250));
  EXPECT_EQ(_com_error::WCodeToHRESULT(0xFFFF), static_cast<HRESULT>(0x8004FFFF));
  EXPECT_EQ(_com_error::HRESULTToWCode(static_cast<HRESULT>(0x8004FFFF)), 0xFDFF);
  EXPECT_EQ(_com_error::HRESULTToWCode(static_cast<HRESULT>(0x80050000)), 0);
  EXPECT_EQ(_com_error::HRESULTToWCode(E_FAIL), 0);
}

TEST(ComError, FieldsComeFromTheErrorInformation) {
  ICreateErrorInfo* create = NewErrorInfo(u"Went wrong.", u"My.Object", u"help.chm");
  _com_error e(E_FAIL, AsErrorInfo(create));
  create->Release();
  EXPECT_EQ(e.Error(), E_FAIL);
  EXPECT_TRUE(e.Description() == u"Went wrong.");
  EXPECT_TRUE(e.Source() == u"My.Object");
  EXPECT_TRUE(e.HelpFile() == u"help.chm");
  EXPECT_EQ(e.HelpContext(), 5u);
  EXPECT_EQ(e.GUID(), IID_IDispatch);
  IErrorInfo* info = e.ErrorInfo();
  ASSERT_NE(info, nullptr);
  info->Release();
}

TEST(ComError, WithoutErrorInformationFieldsAreEmpty) {
  _com_error e(E_FAIL);
  EXPECT_TRUE(!e.Description());
  EXPECT_TRUE(!e.Source());
  EXPECT_TRUE(!e.HelpFile());
  EXPECT_EQ(e.HelpContext(), 0u);
  EXPECT_EQ(e.GUID(), GUID_NULL);
  EXPECT_EQ(e.ErrorInfo(), nullptr);
}

TEST(ComError, CopiesShareTheErrorInformationByCount) {
  CountingErrorInfo info;
  {
    _com_error e(E_FAIL, &info, true);
    EXPECT_EQ(info.refs, 2);
    _com_error copy(e);
    EXPECT_EQ(info.refs, 3);
    _com_error assigned(E_POINTER);
    assigned = copy;
    EXPECT_EQ(info.refs, 4);
    EXPECT_EQ(assigned.Error(), E_FAIL);
    EXPECT_TRUE(assigned.Description() == u"description");
  }
  EXPECT_EQ(info.refs, 1);
}

class IssueError : public ::testing::Test {
 protected:
  void SetUp() override {
    object.reports_errors = true;
    object.error_iid = IID_IDispatch;
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(object.refs, 1);
  }
  CountingDispatch object;
};

TEST_F(IssueError, TakesTheThreadsErrorInformationWhenTheObjectReportsIt) {
  ICreateErrorInfo* create = NewErrorInfo(u"From the object.", u"Obj", nullptr);
  IErrorInfo* info = AsErrorInfo(create);
  SetErrorInfo(0, info);
  info->Release();
  create->Release();
  try {
    _com_issue_errorex(DISP_E_EXCEPTION, static_cast<IDispatch*>(&object), IID_IDispatch);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_EXCEPTION);
    EXPECT_TRUE(e.Description() == u"From the object.");
  }
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "the information moved into the exception";
}

TEST_F(IssueError, LeavesTheThreadsInformationForAnotherInterface) {
  CountingErrorInfo info;
  SetErrorInfo(0, &info);
  try {
    _com_issue_errorex(E_FAIL, static_cast<IDispatch*>(&object), IID_IClassFactory);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.ErrorInfo(), nullptr);
  }
  EXPECT_EQ(info.refs, 2) << "still the thread's";
  SetErrorInfo(0, nullptr);
}

TEST_F(IssueError, ObjectWithoutSupportErrorInfoGivesNoInformation) {
  object.reports_errors = false;
  CountingErrorInfo info;
  SetErrorInfo(0, &info);
  EXPECT_THROW(_com_issue_errorex(E_FAIL, static_cast<IDispatch*>(&object), IID_IDispatch), _com_error);
  EXPECT_THROW(_com_issue_errorex(E_FAIL, nullptr, IID_IDispatch), _com_error);
  EXPECT_EQ(info.refs, 2);
  SetErrorInfo(0, nullptr);
}

TEST(IssueErrorPlain, ThrowsTheCodeAlone) {
  try {
    _com_issue_error(E_OUTOFMEMORY);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_OUTOFMEMORY);
    EXPECT_EQ(e.ErrorInfo(), nullptr);
  }
}

}  // namespace
