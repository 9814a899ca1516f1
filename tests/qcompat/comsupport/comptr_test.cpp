// _com_ptr_t: counting, QueryInterface when built from another interface, failures thrown, and
// creation through CoCreateInstance of a registered test server.
#include <gtest/gtest.h>

#include "qcompat/com/test_objects.h"
#include "qcompat/comsupport/comsupport.h"
#include "support/temp_state.h"
#include "test_module.h"
#include "testmodule/atltestmodule.h"

_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo, __uuidof(ISupportErrorInfo));
_COM_SMARTPTR_TYPEDEF(IClassFactory, __uuidof(IClassFactory));
_COM_SMARTPTR_TYPEDEF(ITestModuleThing, __uuidof(ITestModuleThing));

namespace {

TEST(ComPtrT, CountsEveryCopy) {
  comtest::CountingDispatch object;
  {
    IDispatchPtr p(&object);
    EXPECT_EQ(object.refs, 2);
    IDispatchPtr copy = p;
    EXPECT_EQ(object.refs, 3);
    IDispatchPtr moved = std::move(copy);
    EXPECT_EQ(object.refs, 3);
    EXPECT_FALSE(copy);
    copy = moved;
    EXPECT_EQ(object.refs, 4);
    copy = nullptr;
    EXPECT_EQ(object.refs, 3);
    IDispatch* detached = moved.Detach();
    EXPECT_EQ(object.refs, 3);
    moved.Attach(detached);  // takes the reference back without counting
    EXPECT_EQ(object.refs, 3);
  }
  EXPECT_EQ(object.refs, 1);
}

TEST(ComPtrT, OtherInterfaceTypesAreQueried) {
  comtest::CountingDispatch object;
  {
    IUnknownPtr unk(static_cast<IUnknown*>(static_cast<IDispatch*>(&object)));
    IDispatchPtr disp(unk);  // QueryInterface for IDispatch
    ASSERT_TRUE(disp);
    EXPECT_EQ(object.refs, 3);
    ISupportErrorInfoPtr none(disp);  // the object does not answer it
    EXPECT_FALSE(none);
    EXPECT_EQ(object.refs, 3);
    object.reports_errors = true;
    ISupportErrorInfoPtr support = disp;
    EXPECT_TRUE(support);
    EXPECT_TRUE(support == disp);  // the same object by identity
    EXPECT_EQ(object.refs, 4);
  }
  EXPECT_EQ(object.refs, 1);
}

TEST(ComPtrT, NullDereferenceAndReleaseThrow) {
  IDispatchPtr empty;
  try {
    empty->AddRef();
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  EXPECT_THROW(empty.Release(), _com_error);
  EXPECT_TRUE(empty == nullptr);
  IDispatch* raw = nullptr;
  EXPECT_EQ(empty.QueryInterface(IID_IDispatch, raw), E_POINTER);
}

class ComPtrCreation : public testsupport::StateTest {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
};

TEST_F(ComPtrCreation, UnregisteredClassesThrowFromTheConstructor) {
  try {
    ITestModuleThingPtr p(CLSID_TestModuleThing);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), REGDB_E_CLASSNOTREG);
  }
  ITestModuleThingPtr p;
  EXPECT_EQ(p.CreateInstance(u"AtlTest.Thing"), CO_E_CLASSSTRING);
}

TEST_F(ComPtrCreation, CreatesARegisteredServersObjectByClsidOrProgId) {
  {
    atltest::LoadedModule module(ATL_TEST_MODULE_PATH);
    ASSERT_TRUE(module.loaded());
    auto* reg = module.Entry<HRESULT STDAPICALLTYPE()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  for (const char16_t* name : {u"AtlTest.Thing", u"{5d1f7a52-3c55-4c0e-9d43-0b0c5b6a7e02}"}) {
    ITestModuleThingPtr thing;
    ASSERT_EQ(thing.CreateInstance(name), S_OK);
    LONG answer = 0;
    EXPECT_EQ(thing->GetAnswer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
  }
  ITestModuleThingPtr byClsid(CLSID_TestModuleThing);
  EXPECT_TRUE(byClsid);
  IClassFactoryPtr wrong;
  EXPECT_EQ(wrong.CreateInstance(CLSID_TestModuleThing), E_NOINTERFACE);
  EXPECT_FALSE(wrong);
  IDispatchPtr disp(byClsid);  // the dual interface's IDispatch, asked of the object
  EXPECT_TRUE(disp);
}

}  // namespace
