// Modules: handles and file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "qcompat/kernel/kernel.h"

namespace {

std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);  // the test paths are ASCII
  return out;
}

std::string ExePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

TEST(ModuleFileName, NullModuleIsTheMainProgram) {
  WCHAR buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  EXPECT_EQ(Narrow(buffer), ExePath());
  EXPECT_EQ(n, ExePath().size());
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, MAX_PATH * 4), n);
}

TEST(ModuleFileName, TooSmallABufferIsFilledTruncatedAndTerminated) {
  WCHAR buffer[8];
  const std::string exe = ExePath();
  ASSERT_GT(exe.size(), 7u);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Narrow(buffer), exe.substr(0, 7));
}

TEST(ModuleHandle, FindsLoadedLibrariesOnlyAndNamesTheirFiles) {
  HMODULE qcompat = GetModuleHandleW(u"libqcompat.so");
  ASSERT_NE(qcompat, nullptr);
  EXPECT_NE(qcompat, GetModuleHandleW(nullptr));
  WCHAR buffer[MAX_PATH * 4];
  ASSERT_GT(GetModuleFileNameW(qcompat, buffer, MAX_PATH * 4), 0u);
  const std::string path = Narrow(buffer);
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("libqcompat.so"), std::string::npos);

  EXPECT_EQ(GetModuleHandleW(u"winhttp.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleHandle, TheSystemLibrariesQcompatStandsInForNameIt) {
  HMODULE qcompat = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&GetModuleHandleW), &qcompat));
  for (const char16_t* name : {u"kernel32.dll", u"KERNEL32.DLL", u"kernel32", u"Advapi32.dll", u"ole32.dll",
                               u"OleAut32.dll"}) {
    EXPECT_EQ(GetModuleHandleW(name), qcompat) << testing::PrintToString(std::u16string(name));
  }
  // A call looked up at run time, as code for older systems of the platform does.
  EXPECT_NE(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "SetThreadDescription"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"kernel33.dll"), nullptr);
}

TEST(ModuleHandleEx, AnAddressNamesTheModuleThatHoldsIt) {
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  static const int kInTheProgram = 0;
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kInTheProgram), &module));
  EXPECT_EQ(module, GetModuleHandleW(nullptr));
  ASSERT_TRUE(GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&GetModuleHandleW), &module));
  EXPECT_EQ(module, GetModuleHandleW(u"libqcompat.so"));
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, u"libqcompat.so", &module));
  EXPECT_EQ(module, GetModuleHandleW(u"libqcompat.so"));
}

struct ModuleHandleExFailure {
  const char* what;
  DWORD flags;
  const void* name;
  DWORD error;
};

TEST(ModuleHandleEx, RefusesWhatItCannotAnswerAndLeavesNoHandle) {
  const DWORD fromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const DWORD unchanged = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  const void* inQcompat = reinterpret_cast<const void*>(&GetModuleHandleW);
  const ModuleHandleExFailure cases[] = {
      {"an address no module holds", fromAddress | unchanged, reinterpret_cast<const void*>(0x1000), ERROR_MOD_NOT_FOUND},
      {"a name not loaded", unchanged, u"winhttp.dll", ERROR_MOD_NOT_FOUND},
      {"pinned and unchanged at once", fromAddress | unchanged | GET_MODULE_HANDLE_EX_FLAG_PIN, inQcompat,
       ERROR_INVALID_PARAMETER},
      {"an unknown flag", fromAddress | unchanged | 0x100, inQcompat, ERROR_INVALID_PARAMETER},
  };
  for (const ModuleHandleExFailure& c : cases) {
    HMODULE module = reinterpret_cast<HMODULE>(0x1);
    EXPECT_FALSE(GetModuleHandleExW(c.flags, static_cast<LPCWSTR>(c.name), &module)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(module, nullptr) << c.what;
  }
  EXPECT_FALSE(GetModuleHandleExW(fromAddress | unchanged, static_cast<LPCWSTR>(inQcompat), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
