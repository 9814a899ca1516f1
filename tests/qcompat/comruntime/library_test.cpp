// The module loader: LoadLibraryW/ExW, GetProcAddress and FreeLibrary, with DllMain.
#include "comruntime_fixture.h"
#include "qcompat/kernel/kernel.h"
#include "qcompat/kernel/library.h"
#include "qcompat/kernel/sysinfo.h"

namespace comruntime {
namespace {

int Attaches(HMODULE module) {
  auto count = reinterpret_cast<TestServerCountFn>(reinterpret_cast<void*>(GetProcAddress(module, "TestServerAttaches")));
  return count ? count() : -1;
}

TEST(LoadLibrary, LoadsOnceAndUnloadsWithTheLastFree) {
  const std::u16string path = Wide(kServer);
  HMODULE first = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryW(path.c_str());
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), first) << "the handle is the module's mapping address";
  EXPECT_EQ(Attaches(first), 1) << "DllMain hears one attach per load of the module";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(IsLoaded(kServer));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST(LoadLibrary, AReferenceFromGetModuleHandleExKeepsTheModuleUntilItIsFreedToo) {
  HMODULE loaded = LoadLibraryW(Wide(kServer).c_str());
  ASSERT_NE(loaded, nullptr);
  // An address inside the module, as a thread running in it would pass.
  const auto inModule = reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(GetProcAddress(loaded, "TestServerAttaches")));
  HMODULE held = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inModule, &held));
  EXPECT_EQ(held, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_TRUE(IsLoaded(kServer)) << "the second reference still holds it";
  EXPECT_TRUE(FreeLibrary(held));
  EXPECT_FALSE(IsLoaded(kServer));
}

// A thread whose last act lets its module go: it never comes back into the module's code.
DWORD WINAPI FreesItsModuleAndEnds(LPVOID module) {
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 7);
}

TEST(LoadLibrary, FreeLibraryAndExitThreadUnloadsTheModuleAndEndsTheThreadWithItsCode) {
  HMODULE loaded = LoadLibraryW(Wide(kServer).c_str());
  ASSERT_NE(loaded, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, FreesItsModuleAndEnds, loaded, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(IsLoaded(kServer));
  CloseHandle(thread);
}

TEST(LoadLibrary, APinnedModuleStaysThroughEveryFree) {
  HMODULE loaded = LoadLibraryW(Wide(kServer).c_str());
  ASSERT_NE(loaded, nullptr);
  HMODULE pinned = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, Wide(kServer).c_str(), &pinned));
  EXPECT_EQ(pinned, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_TRUE(IsLoaded(kServer));
}

TEST(LoadLibrary, PlatformFormOfThePathNamesTheSameModule) {
  HMODULE posix = LoadLibraryW(Wide(kServer).c_str());
  ASSERT_NE(posix, nullptr);
  std::u16string platform = Wide(kServer);
  for (char16_t& c : platform) {
    if (c == u'/') c = u'\\';
  }
  HMODULE mapped = LoadLibraryW(platform.c_str());
  EXPECT_EQ(mapped, posix);
  EXPECT_EQ(Attaches(posix), 1);
  if (mapped) FreeLibrary(mapped);
  FreeLibrary(posix);
  EXPECT_FALSE(IsLoaded(kServer));
}

TEST(LoadLibrary, WithoutResolvingReferencesSkipsDllMain) {
  HMODULE module = LoadLibraryExW(Wide(kServer).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Attaches(module), 0);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, ReportsWhyAModuleDidNotLoad) {
  testsupport::TempDir dir;
  const std::string text = (dir.path() / "text.so").string();
  std::FILE* file = std::fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a shared object\n", file);
  std::fclose(file);
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {"/nonexistent/dir/server.so", ERROR_MOD_NOT_FOUND},
      {"libcertainly-not-installed-anywhere.so", ERROR_MOD_NOT_FOUND},
      {text, ERROR_BAD_EXE_FORMAT},
      {kServerInitFails, ERROR_DLL_INIT_FAILED},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(Wide(c.path).c_str()), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(IsLoaded(kServerInitFails)) << "a refused attach unloads the module";
}

TEST(GetProcAddress, FindsOnlyTheModulesOwnNames) {
  HMODULE module = LoadLibraryW(Wide(kServer).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // The server links qcompat, but qcompat's functions are not the server's exports.
  EXPECT_EQ(GetProcAddress(module, "CoCreateInstance"), nullptr);
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr) << "no ordinals";
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(FreeLibrary, RefusesWhatIsNotAModule) {
  int notAModule = 0;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace comruntime
