#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/com.h"
#include "qcompat/com/test_objects.h"

using comtest::CountingErrorInfo;

namespace {

std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

// Every test leaves the thread without error information.
class ErrorInfoSlot : public ::testing::Test {
 protected:
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST(CreateErrorInfo, KeepsWhatIsSetAndHandsOutCopies) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetGUID(IID_IDispatch);
  create->SetSource(const_cast<LPOLESTR>(u"My.Source"));
  create->SetDescription(const_cast<LPOLESTR>(u"It failed."));
  create->SetHelpContext(17);

  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  GUID guid;
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, IID_IDispatch);
  BSTR first = nullptr, second = nullptr;
  ASSERT_EQ(info->GetDescription(&first), S_OK);
  ASSERT_EQ(info->GetDescription(&second), S_OK);
  EXPECT_NE(first, second) << "each getter call returns a new BSTR";
  EXPECT_EQ(Take(first), u"It failed.");
  EXPECT_EQ(Take(second), u"It failed.");
  BSTR source = nullptr;
  ASSERT_EQ(info->GetSource(&source), S_OK);
  EXPECT_EQ(Take(source), u"My.Source");
  BSTR help = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(info->GetHelpFile(&help), S_OK);
  EXPECT_EQ(help, nullptr) << "a field never set reads as a null BSTR";
  DWORD context = 0;
  ASSERT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 17u);

  EXPECT_EQ(info->Release(), 1u);
  EXPECT_EQ(create->Release(), 0u);
}

TEST(CreateErrorInfo, AnswersForItsInterfacesOnly) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IUnknown* via_create = nullptr;
  IUnknown* via_info = nullptr;
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&via_create)), S_OK);
  ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&via_info)), S_OK);
  EXPECT_EQ(via_create, via_info) << "one identity";
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(create->QueryInterface(IID_ISupportErrorInfo, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  via_create->Release();
  via_info->Release();
  info->Release();
  EXPECT_EQ(create->Release(), 0u);
}

// A client that knows only slot numbers: ICreateErrorInfo::SetDescription is slot 5 and
// IErrorInfo::GetDescription slot 5 of their tables.
TEST(CreateErrorInfo, KeepsThePlatformSlotOrder) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  using SetText = HRESULT (*)(void*, LPOLESTR);
  using GetText = HRESULT (*)(void*, BSTR*);
  void** create_table = *reinterpret_cast<void***>(create);
  ASSERT_EQ(reinterpret_cast<SetText>(create_table[5])(create, const_cast<LPOLESTR>(u"by slot")), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  void** info_table = *reinterpret_cast<void***>(info);
  BSTR text = nullptr;
  ASSERT_EQ(reinterpret_cast<GetText>(info_table[5])(info, &text), S_OK);
  EXPECT_EQ(Take(text), u"by slot");
  info->Release();
  create->Release();
}

TEST_F(ErrorInfoSlot, GetHandsOverTheReferenceAndClears) {
  CountingErrorInfo object;
  ASSERT_EQ(SetErrorInfo(0, &object), S_OK);
  EXPECT_EQ(object.refs, 2) << "the thread keeps a reference";
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(got, &object);
  EXPECT_EQ(object.refs, 2) << "the thread's reference goes to the caller";
  got->Release();
  got = &object;
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

TEST_F(ErrorInfoSlot, SetReplacesAndReleasesTheOldOne) {
  CountingErrorInfo first, second;
  SetErrorInfo(0, &first);
  SetErrorInfo(0, &second);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 2);
  SetErrorInfo(0, &second);  // setting the same one again keeps one reference
  EXPECT_EQ(second.refs, 2);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(second.refs, 1);
  IErrorInfo* got = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}

TEST_F(ErrorInfoSlot, ReservedArgumentMustBeZero) {
  CountingErrorInfo object;
  EXPECT_EQ(SetErrorInfo(1, &object), E_INVALIDARG);
  EXPECT_EQ(object.refs, 1);
  IErrorInfo* got = nullptr;
  EXPECT_EQ(GetErrorInfo(1, &got), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

}  // namespace
