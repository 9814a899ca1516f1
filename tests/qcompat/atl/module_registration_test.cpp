// The test module end to end inside this process: its exports register and unregister it from its
// REGISTRY resources, and serve its class.
#include <gtest/gtest.h>

#include <filesystem>

#include "qcompat/com/cocreate.h"
#include "qcompat/kernel/threads.h"
#include "registry_snapshot.h"
#include "support/temp_state.h"
#include "test_module.h"
#include "testmodule/atltestmodule.h"

namespace {

using atltest::KeyExists;
using atltest::StringValue;

typedef HRESULT(STDAPICALLTYPE EntryFn)();
typedef HRESULT(STDAPICALLTYPE GetClassObjectFn)(REFCLSID, REFIID, LPVOID*);

constexpr char16_t kTypeLibKey[] = u"TypeLib\\{5D1F7A52-3C55-4C0E-9D43-0B0C5B6A7E04}\\1.0";
constexpr char16_t kClsidKey[] = u"CLSID\\{5d1f7a52-3c55-4c0e-9d43-0b0c5b6a7e02}";

class ModuleRegistration : public testsupport::StateTest {
 protected:
  HRESULT Call(const atltest::LoadedModule& m, const char* entry) {
    EntryFn* fn = m.Entry<EntryFn>(entry);
    EXPECT_NE(fn, nullptr) << entry;
    return fn ? fn() : E_FAIL;
  }
  std::u16string Canonical(const std::string& path) { return atltest::Wide(std::filesystem::canonical(path).string()); }
};

TEST_F(ModuleRegistration, RegisterWritesTheScriptsWithTheModulesPathAndAppId) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK) << DebugOutput();
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, (std::u16string(u"AppID\\") + kTestModuleAppId).c_str(), nullptr), u"AtlTestModule");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, u"AppID\\atltestmodule.so", u"AppID"), kTestModuleAppId);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClsidKey, nullptr), u"TestModuleThing Class");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClsidKey, u"AppID"), kTestModuleAppId);
  const std::u16string inproc = std::u16string(kClsidKey) + u"\\InprocServer32";
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr), Canonical(m.path()));
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, inproc.c_str(), u"ThreadingModel"), u"Both");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, u"AtlTest.Thing\\CurVer", nullptr), u"AtlTest.Thing.1");
  // The type library, registered with the module as its file.
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kTypeLibKey, nullptr), u"AtlTestModule 1.0 Type Library");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{5D1F7A52-3C55-4C0E-9D43-0B0C5B6A7E01}"));
}

TEST_F(ModuleRegistration, RegisteringTwiceLeavesTheSameContent) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK);
  const atltest::Snapshot once = atltest::SnapshotOf(HKEY_LOCAL_MACHINE, u"Software\\Classes");
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK);
  EXPECT_EQ(atltest::SnapshotOf(HKEY_LOCAL_MACHINE, u"Software\\Classes"), once);
}

TEST_F(ModuleRegistration, UnregisterRemovesAllButTheNoRemoveKeys) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK);
  ASSERT_EQ(Call(m, "DllUnregisterServer"), S_OK) << DebugOutput();
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AppID"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  for (const char16_t* gone : {u"AppID\\atltestmodule.so", kClsidKey, u"AtlTest.Thing", u"AtlTest.Thing.1"}) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, gone)) << atltest::Utf16Bytes(gone);
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(u"AppID\\") + kTestModuleAppId).c_str()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
}

TEST_F(ModuleRegistration, ThreadLocaleIsRestoredAfterward) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  ASSERT_TRUE(SetThreadLocale(0x0407));
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  ASSERT_EQ(Call(m, "DllUnregisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

TEST_F(ModuleRegistration, QuotesInTheModulePathSurviveTheScript) {
  testsupport::TempDir dir;
  const std::filesystem::path copy = dir.path() / "it's a module.so";
  std::filesystem::copy_file(ATL_TEST_MODULE_PATH, copy);
  atltest::LoadedModule m(copy.string());
  ASSERT_TRUE(m.loaded());
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK) << DebugOutput();
  const std::u16string inproc = std::u16string(kClsidKey) + u"\\InprocServer32";
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr), Canonical(copy.string()));
}

TEST_F(ModuleRegistration, AModulePathOfMaxPathOrMoreFailsEveryScriptRun) {
  testsupport::TempDir dir;
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < MAX_PATH) deep /= std::string(60, 'd');
  std::filesystem::create_directories(deep);
  const std::filesystem::path copy = deep / "atltestmodule.so";
  std::filesystem::copy_file(ATL_TEST_MODULE_PATH, copy);
  atltest::LoadedModule m(copy.string());
  ASSERT_TRUE(m.loaded());
  EXPECT_EQ(Call(m, "DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Call(m, "DllUnregisterServer"), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AppID"));
}

TEST_F(ModuleRegistration, ServesItsClassAndUnloadsWhenIdle) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  auto* getClassObject = m.Entry<GetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_TestModuleThing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ITestModuleThing* thing = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(ITestModuleThing), reinterpret_cast<void**>(&thing)), S_OK);
  factory->Release();
  LONG answer = 0;
  EXPECT_EQ(thing->GetAnswer(&answer), S_OK);
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(Call(m, "DllCanUnloadNow"), S_FALSE);
  thing->Release();
  EXPECT_EQ(Call(m, "DllCanUnloadNow"), S_OK);
  void* none = nullptr;
  EXPECT_EQ(getClassObject(__uuidof(ITestModuleThing), IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ModuleRegistration, IDispatchIsDrivenByTheRegisteredTypeLibrary) {
  atltest::LoadedModule m(ATL_TEST_MODULE_PATH);
  ASSERT_TRUE(m.loaded());
  ASSERT_EQ(Call(m, "DllRegisterServer"), S_OK);
  auto* getClassObject = m.Entry<GetClassObjectFn>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_TestModuleThing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  factory->Release();

  UINT count = 0;
  EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(disp->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(disp->GetTypeInfo(0, 0, nullptr), E_POINTER);
  ASSERT_EQ(disp->GetTypeInfo(0, 0, &info), S_OK);
  info->Release();

  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
  // Arguments go in reverse order; the result comes back as the retval.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 5;
  args[1].vt = VT_I4;
  args[1].lVal = 37;
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  EXPECT_EQ(disp->Invoke(id, IID_ITestModuleThing, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);

  // A member that fails with error information: DISP_E_EXCEPTION with the description.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"it went wrong");
  DISPPARAMS one = {&text, nullptr, 1, 0};
  EXCEPINFO excep{};
  EXPECT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, &excep, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_INVALIDARG);
  EXPECT_EQ(std::u16string(excep.bstrDescription ? excep.bstrDescription : u""), u"it went wrong");
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  VariantClear(&text);
  disp->Release();
  EXPECT_EQ(Call(m, "DllCanUnloadNow"), S_OK);
}

}  // namespace
