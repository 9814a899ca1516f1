// ProgIDs: ProgIDFromCLSID, CLSIDFromProgID and CLSIDFromString's lookup of a ProgID.
#include "comruntime_fixture.h"

namespace comruntime {
namespace {

constexpr const char16_t* kProgId = u"Test.Counter.1";

class ProgId : public testsupport::StateTest {
 protected:
  void SetUp() override {
    WCHAR clsid[39];
    StringFromGUID2(CLSID_TestCounter, clsid, 39);
    SetClassesText(ClassKeyName(CLSID_TestCounter) + u"\\ProgID", nullptr, kProgId);
    SetClassesText(std::u16string(kProgId) + u"\\CLSID", nullptr, clsid);
  }
};

TEST_F(ProgId, RoundTrips) {
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), kProgId);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCounter);
  CoTaskMemFree(progId);
}

TEST_F(ProgId, CaseOfTheProgIdDoesNotMatter) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"TEST.counter.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCounter);
}

TEST_F(ProgId, ClsidFromStringLooksUpTextThatIsNotBraced) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromString(kProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestCounter);
  EXPECT_EQ(CLSIDFromString(u"Test.Unknown", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, CLSID_TestCounter) << "a failed lookup leaves the output alone";
}

TEST_F(ProgId, ClassWithoutProgIdIsNotRegistered) {
  LPOLESTR progId = reinterpret_cast<LPOLESTR>(0x1);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_NotServed, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
}

TEST_F(ProgId, UnusableProgIdsAreClassStringErrors) {
  SetClassesText(u"Test.Broken\\CLSID", nullptr, u"not a guid");
  // A registered class below a nested key: a ProgID is one key name and does not reach it.
  WCHAR clsidText[39];
  StringFromGUID2(CLSID_TestCounter, clsidText, 39);
  SetClassesText(u"Test.Outer\\Inner\\CLSID", nullptr, clsidText);
  for (const std::u16string& text : {std::u16string(u"Test.Unknown"), std::u16string(u"Test.Broken"),
                                     std::u16string(), std::u16string(u"Test.Outer\\Inner")}) {
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(text.c_str(), &clsid), CO_E_CLASSSTRING) << Narrow(text);
    EXPECT_EQ(clsid, GUID_NULL);
  }
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(kProgId, nullptr), E_INVALIDARG);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestCounter, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace comruntime
