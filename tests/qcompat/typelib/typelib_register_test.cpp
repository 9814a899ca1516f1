// Registration of the test library: the keys RegisterTypeLib writes, LoadRegTypeLib finding the
// library through them, and UnRegisterTypeLib taking them away again.
#include <gtest/gtest.h>

#include <optional>

#include "qcompat/registry/registry.h"
#include "support/registry_values.h"
#include "typelib_fixture.h"

namespace calctest {
namespace {

std::u16string GuidText(REFGUID guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool KeyExists(const std::u16string& path) { return testsupport::KeyExists(HKEY_CLASSES_ROOT, path.c_str()); }

// A REG_SZ value below HKEY_CLASSES_ROOT, as narrow text; nullopt when missing or of another type.
std::optional<std::string> Value(const std::u16string& path, const char16_t* name = nullptr) {
  WCHAR data[512] = {};
  DWORD size = sizeof data, type = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return Narrow(data);
}

void SetValue(const std::u16string& path, const std::u16string& value) {
  CQRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.ResetAndGetAddressOf(), nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

class RegisterTest : public TypeLibTest {
 protected:
  const std::u16string path_ = Wide(CALC_TLB_PATH);
  const std::u16string libKey_ = u"TypeLib\\" + GuidText(LIBID_CalcLib);
  const std::string libid_ = Narrow(const_cast<BSTR>(GuidText(LIBID_CalcLib).c_str()));
};

TEST_F(RegisterTest, WritesTheLibraryAndItsAutomationInterfaces) {
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), nullptr), S_OK);
  const std::u16string version = libKey_ + u"\\1.0";
  EXPECT_EQ(Value(version), "Calculator 1.0 Type Library");
  EXPECT_EQ(Value(version + u"\\0\\win32"), CALC_TLB_PATH);
  EXPECT_EQ(Value(version + u"\\0\\win64"), CALC_TLB_PATH);
  EXPECT_EQ(Value(version + u"\\FLAGS"), "0");
  EXPECT_EQ(Value(version + u"\\HELPDIR"), "");

  // ICounter (oleautomation), ICalculator (dual) and the dispinterface get Interface keys.
  const struct {
    const IID* iid;
    const char* name;
  } interfaces[] = {{&IID_ICounter, "ICounter"}, {&IID_ICalculator, "ICalculator"},
                    {&DIID_ICalculatorEvents, "ICalculatorEvents"}};
  for (const auto& i : interfaces) {
    SCOPED_TRACE(i.name);
    const std::u16string key = u"Interface\\" + GuidText(*i.iid);
    EXPECT_EQ(Value(key), i.name);
    EXPECT_EQ(Value(key + u"\\ProxyStubClsid"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Value(key + u"\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Value(key + u"\\TypeLib"), libid_);
    EXPECT_EQ(Value(key + u"\\TypeLib", u"Version"), "1.0");
  }
  EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(CLSID_Calculator))) << "a coclass is no interface";
}

TEST_F(RegisterTest, RegisteredLibraryLoadsByItsIdentity) {
  Ref<ITypeLib> none;
  EXPECT_EQ(LoadRegTypeLib(LIBID_CalcLib, 1, 0, 0, none.Out()), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), u"/usr/share/doc/calc"), S_OK);
  EXPECT_EQ(Value(libKey_ + u"\\1.0\\HELPDIR"), "/usr/share/doc/calc");

  struct Case {
    WORD major, minor;
    LCID lcid;
    HRESULT hr;
  };
  const Case cases[] = {
      {1, 0, 0, S_OK},
      {1, 0, 0x409, S_OK},  // no English registration: the neutral one serves
      {1, 1, 0, TYPE_E_LIBNOTREGISTERED},
      {2, 0, 0, TYPE_E_LIBNOTREGISTERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " lcid " << c.lcid);
    Ref<ITypeLib> loaded;
    ASSERT_EQ(LoadRegTypeLib(LIBID_CalcLib, c.major, c.minor, c.lcid, loaded.Out()), c.hr);
    if (c.hr != S_OK) continue;
    Ref<ITypeInfo> info;
    EXPECT_EQ(loaded->GetTypeInfoOfGuid(IID_ICalculator, info.Out()), S_OK);
  }
  BSTR path = nullptr;
  ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_CalcLib, 1, 0, 0, &path), S_OK);
  EXPECT_EQ(Take(path), CALC_TLB_PATH);

  // A later minor version registered beside it is the one a request for 1.0 gets.
  SetValue(libKey_ + u"\\1.2\\0\\win64", u"/nonexistent/calc-1.2.tlb");
  Ref<ITypeLib> newer;
  EXPECT_EQ(LoadRegTypeLib(LIBID_CalcLib, 1, 0, 0, newer.Out()), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(RegisterTest, RegisteringTwiceIsUndoneByOneUnregistration) {
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), nullptr), S_OK);
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), nullptr), S_OK);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(libKey_));
}

TEST_F(RegisterTest, UnregisteringRemovesWhatRegisteringWrote) {
  EXPECT_EQ(UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), nullptr), S_OK);
  // Another library has since taken ICounter over: its key stays.
  const std::u16string counterKey = u"Interface\\" + GuidText(IID_ICounter);
  SetValue(counterKey + u"\\TypeLib", u"{11111111-2222-3333-4444-555555555555}");

  ASSERT_EQ(UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_FALSE(KeyExists(libKey_));
  EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(IID_ICalculator)));
  EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(DIID_ICalculatorEvents)));
  EXPECT_TRUE(KeyExists(counterKey));
  EXPECT_TRUE(KeyExists(u"Interface")) << "only the library's own keys go";
  Ref<ITypeLib> gone;
  EXPECT_EQ(LoadRegTypeLib(LIBID_CalcLib, 1, 0, 0, gone.Out()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
}

TEST_F(RegisterTest, UnregisteringOneVersionKeepsTheOther) {
  ASSERT_EQ(RegisterTypeLib(lib_.Get(), path_.c_str(), nullptr), S_OK);
  SetValue(libKey_ + u"\\2.0\\0\\win64", path_);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_CalcLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(libKey_ + u"\\1.0"));
  EXPECT_TRUE(KeyExists(libKey_ + u"\\2.0\\0\\win64"));
}

TEST_F(RegisterTest, LoadTypeLibExRegistersOnRequest) {
  Ref<ITypeLib> plain;
  ASSERT_EQ(LoadTypeLibEx(path_.c_str(), REGKIND_NONE, plain.Out()), S_OK);
  EXPECT_FALSE(KeyExists(libKey_));
  Ref<ITypeLib> registered;
  ASSERT_EQ(LoadTypeLibEx(path_.c_str(), REGKIND_REGISTER, registered.Out()), S_OK);
  // Registered under its full path in the platform's form, which loads again.
  const std::optional<std::string> path = Value(libKey_ + u"\\1.0\\0\\win64");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->front(), '\\');
  Ref<ITypeLib> again;
  EXPECT_EQ(LoadRegTypeLib(LIBID_CalcLib, 1, 0, 0, again.Out()), S_OK);
}

}  // namespace
}  // namespace calctest
