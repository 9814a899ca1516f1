// Loading libraries from files and modules, and what missing or damaged data gives.
#include <gtest/gtest.h>

#include <fstream>

#include "typelib_fixture.h"

namespace calctest {
namespace {

class LoadTest : public testsupport::StateTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static HRESULT Load(const std::string& path) {
    Ref<ITypeLib> lib;
    const HRESULT hr = LoadTypeLib(Wide(path).c_str(), lib.Out());
    EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(lib));
    return hr;
  }

  testsupport::TempDir dir_{"typelib-load"};
  const std::string good_ = testsupport::ReadFileBytes(CALC_TLB_PATH);
};

TEST_F(LoadTest, MissingOrDamagedDataIsRefused) {
  ASSERT_GT(good_.size(), 100u);
  std::string otherVersion = good_;
  otherVersion[4] = 9;
  std::string shortTotal = good_;
  shortTotal[8] = static_cast<char>(shortTotal[8] + 1);  // claims one byte more than there is
  std::string badOffset = good_;
  for (int i = 48; i < 52; ++i) badOffset[i] = '\x7f';  // the strings section far outside the file
  const struct {
    const char* what;
    std::string path;
    HRESULT hr;
  } cases[] = {
      {"no such file", (dir_.path() / "missing.tlb").string(), TYPE_E_CANTLOADLIBRARY},
      {"empty file", Write("empty.tlb", ""), TYPE_E_CANTLOADLIBRARY},
      {"text file", Write("text.tlb", "not a type library at all"), TYPE_E_CANTLOADLIBRARY},
      {"cut short", Write("short.tlb", good_.substr(0, good_.size() / 2)), TYPE_E_INVDATAREAD},
      {"header only", Write("header.tlb", good_.substr(0, 6)), TYPE_E_INVDATAREAD},
      {"size field wrong", Write("size.tlb", shortTotal), TYPE_E_INVDATAREAD},
      {"section outside the file", Write("offset.tlb", badOffset), TYPE_E_INVDATAREAD},
      {"another format version", Write("version.tlb", otherVersion), TYPE_E_UNSUPFORMAT},
      {"intact copy", Write("copy.tlb", good_), S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.path), c.hr);
  }
  Ref<ITypeLib> lib;
  EXPECT_EQ(LoadTypeLib(nullptr, lib.Out()), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLib(u"", lib.Out()), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(LoadTest, ModuleServesItsTypelibResources) {
  const std::string module = CALC_MODULE_PATH;
  const struct {
    std::string path;
    HRESULT hr;
  } cases[] = {
      {module, S_OK},                   // resource 1
      {module + "\\2", S_OK},           // resource 2 by number
      {module + "/2", S_OK},
      {module + "\\3", TYPE_E_CANTLOADLIBRARY},  // no such resource
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Ref<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(Wide(c.path).c_str(), lib.Out()), c.hr);
    if (FAILED(c.hr)) continue;
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_CalcLib);
    lib->ReleaseTLibAttr(attr);
  }
}

TEST_F(LoadTest, StandardLibraryIsBuiltIn) {
  Ref<ITypeLib> stdole;
  ASSERT_EQ(LoadTypeLib(u"stdole2.tlb", stdole.Out()), S_OK);
  Ref<ITypeInfo> dispatch;
  ASSERT_EQ(stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch.Out()), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(u"invoke");
  MEMBERID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_EQ(id, 0x60010003);
}

}  // namespace
}  // namespace calctest
