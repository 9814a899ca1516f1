// Module resources: the tables a module carries (the test module embeds two registration scripts
// and a string table in two blocks), found by type and name, read in place, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "qcompat/com/resource.h"
#include "qcompat/kernel/library.h"
#include "support/temp_state.h"
#include "test_module.h"

namespace {

class ModuleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(atltest::Wide(ATL_TEST_MODULE_PATH).c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  std::string Bytes(HRSRC info) {
    const void* data = LockResource(LoadResource(module_, info));
    return std::string(static_cast<const char*>(data), SizeofResource(module_, info));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ModuleResources, FindsEachResourceWithTheFilesBytes) {
  struct Case {
    LPCWSTR name;
    const char* file;
  };
  for (const Case& c : {Case{MAKEINTRESOURCEW(101), "appid.rgs"}, Case{MAKEINTRESOURCEW(102), "thing.rgs"},
                        Case{u"#102", "thing.rgs"}}) {
    HRSRC info = FindResourceW(module_, c.name, u"REGISTRY");
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_EQ(Bytes(info), testsupport::ReadFileBytes(std::string(ATL_TEST_MODULE_SOURCE_DIR "/") + c.file));
  }
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(1), u"TYPELIB"), nullptr);
  // Type names compare without case, and the language-specific form finds the module's language.
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(101), u"registry"), nullptr);
  EXPECT_NE(FindResourceExW(module_, u"REGISTRY", MAKEINTRESOURCEW(101), 1033), nullptr);
}

TEST_F(ModuleResources, MissingResourcesSetTheirErrors) {
  struct Case {
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  const Case cases[] = {
      {module_, MAKEINTRESOURCEW(101), u"TYPELIB", ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, MAKEINTRESOURCEW(101), u"BITMAPS", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {module_, MAKEINTRESOURCEW(103), u"REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, u"NAMED", u"REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, MAKEINTRESOURCEW(1), RT_RCDATA, ERROR_RESOURCE_TYPE_NOT_FOUND},
      // The program itself carries no table.
      {nullptr, MAKEINTRESOURCEW(101), u"REGISTRY", ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(module_, u"REGISTRY", MAKEINTRESOURCEW(101), 1031), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(ModuleResources, LoadStringReadsTheStringTable) {
  WCHAR buffer[64];
  EXPECT_EQ(LoadStringW(module_, 100, buffer, 64), 13);
  EXPECT_EQ(std::u16string(buffer), u"AtlTestModule");
  EXPECT_EQ(LoadStringW(module_, 117, buffer, 64), 27);
  EXPECT_EQ(std::u16string(buffer), u"second block, 'quoted' text");
  // Truncated to the buffer, always terminated.
  EXPECT_EQ(LoadStringW(module_, 100, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"Atl");
  // Size 0: a pointer to the text in place, and its length.
  const WCHAR* inPlace = nullptr;
  EXPECT_EQ(LoadStringW(module_, 100, reinterpret_cast<LPWSTR>(&inPlace), 0), 13);
  EXPECT_EQ(std::u16string(inPlace, 13), u"AtlTestModule");
  // A gap in a block, and a block that does not exist.
  EXPECT_EQ(LoadStringW(module_, 101, buffer, 64), 0);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(LoadStringW(module_, 500, buffer, 64), 0);
}

}  // namespace
