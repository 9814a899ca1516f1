#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/com.h"
#include "qcompat/com/test_objects.h"

struct ISample : public IUnknown {
  STDMETHOD(Sample)() PURE;
};
QCOMPAT_UUIDOF_STRING(ISample, "11525a84-ed3d-4611-818b-3dacbc303a16");

// Declared the way generated headers declare their interfaces and classes, before the class is
// complete.
class CSampleClass;
__CRT_UUID_DECL(CSampleClass, 0x5E1C3B2A, 0x0D4F, 0x4A61, 0x9B, 0x07, 0xC1, 0x2D, 0x3E, 0x4F, 0x50, 0x61)

namespace {

std::u16string Text(REFGUID g) {
  OLECHAR buffer[40];
  StringFromGUID2(g, buffer, 40);
  return buffer;
}

TEST(Uuidof, GivesTheIidOfATypeAPointerOrAnExpression) {
  EXPECT_EQ(&__uuidof(IUnknown), &IID_IUnknown);
  EXPECT_EQ(__uuidof(IDispatch*), IID_IDispatch);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(__uuidof(info), IID_IErrorInfo);
  EXPECT_EQ(__uuidof(*info), IID_IErrorInfo);
  EXPECT_EQ(__uuidof(const ICreateErrorInfo&), IID_ICreateErrorInfo);
}

TEST(Uuidof, LiteralFormIsParsedAtCompileTime) {
  static_assert(qcompat::UuidOf<ISample>::value.Data1 == 0x11525A84);
  EXPECT_EQ(Text(__uuidof(ISample)), u"{11525A84-ED3D-4611-818B-3DACBC303A16}");
}

TEST(Uuidof, MingwSpellingDeclaresTheIid) {
  static_assert(qcompat::UuidOf<CSampleClass>::value.Data4[7] == 0x61);
  EXPECT_EQ(Text(__uuidof(CSampleClass)), u"{5E1C3B2A-0D4F-4A61-9B07-C12D3E4F5061}");
  EXPECT_EQ(Text(__uuidof(CSampleClass*)), u"{5E1C3B2A-0D4F-4A61-9B07-C12D3E4F5061}");
}

TEST(Uuidof, TypedQueryInterfaceUsesIt) {
  comtest::CountingDispatch object;
  IUnknown* unknown = static_cast<IDispatch*>(&object);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(unknown->QueryInterface(&dispatch), S_OK);
  EXPECT_EQ(dispatch, static_cast<IDispatch*>(&object));
  dispatch->Release();
  ISupportErrorInfo* support = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&support)), E_NOINTERFACE);
}

struct KnownIid {
  const IID* iid;
  const char16_t* text;
};

class PlatformIids : public ::testing::TestWithParam<KnownIid> {};

TEST_P(PlatformIids, HaveThePlatformValues) { EXPECT_EQ(Text(*GetParam().iid), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Interfaces, PlatformIids, ::testing::Values(
    KnownIid{&IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
    KnownIid{&IID_IClassFactory, u"{00000001-0000-0000-C000-000000000046}"},
    KnownIid{&IID_IRunnableObject, u"{00000126-0000-0000-C000-000000000046}"},
    KnownIid{&IID_IDispatch, u"{00020400-0000-0000-C000-000000000046}"},
    KnownIid{&IID_ITypeInfo, u"{00020401-0000-0000-C000-000000000046}"},
    KnownIid{&IID_ITypeLib, u"{00020402-0000-0000-C000-000000000046}"},
    KnownIid{&IID_IErrorInfo, u"{1CF2B120-547D-101B-8E65-08002B2BD119}"},
    KnownIid{&IID_ICreateErrorInfo, u"{22F03340-547D-101B-8E65-08002B2BD119}"},
    KnownIid{&IID_ISupportErrorInfo, u"{DF0B3D60-548F-101B-8E65-08002B2BD119}"}));

}  // namespace
