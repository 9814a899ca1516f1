// LoadLibraryW checks a module file before the dynamic loader maps it: what is not a module for
// this machine is refused with the platform's error, without blocking (a FIFO) or dying (a
// truncated copy); what loads is named by its path, in qcompat and in the dynamic loader.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "comruntime_fixture.h"
#include "qcompat/kernel/library.h"
#include "qcompat/kernel/sysinfo.h"

namespace comruntime {
namespace {

// The error LoadLibraryW gives for a file; ERROR_SUCCESS (the module freed again) when it loads.
DWORD LoadError(const std::string& path) {
  SetLastError(0);
  if (HMODULE module = LoadLibraryW(Wide(path).c_str())) {
    FreeLibrary(module);
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

std::string ModuleName(HMODULE module) {
  WCHAR name[4096];
  const DWORD length = GetModuleFileNameW(module, name, 4096);
  return Narrow(std::u16string(name, length));
}

class ModuleImage : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Copy(const std::string& name) { return Write(name, server_); }
  // A copy of the server with one header field replaced.
  template <class T>
  std::string Edited(const std::string& name, std::size_t offset, T value) {
    std::string bytes = server_;
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return Write(name, bytes);
  }
  ElfW(Half) OtherMachine() const {
    ElfW(Ehdr) header;
    std::memcpy(&header, server_.data(), sizeof header);
    return header.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  }

  testsupport::TempDir dir_{"moduleimage-test"};
  const std::string server_ = testsupport::ReadFileBytes(kServer);
};

TEST_F(ModuleImage, WhatIsNotAModuleForThisMachineIsRefusedWithThePlatformsError) {
  ASSERT_GT(server_.size(), 4096u);
  const struct {
    const char* what;
    std::string path;
    DWORD error;
  } cases[] = {
      {"a sound copy", Copy("sound.so"), ERROR_SUCCESS},
      {"an empty file", Write("empty.so", ""), ERROR_BAD_EXE_FORMAT},
      {"a header alone", Write("header.so", server_.substr(0, sizeof(ElfW(Ehdr)))), ERROR_BAD_EXE_FORMAT},
      {"the first 4 KiB of a module", Write("truncated.so", server_.substr(0, 4096)), ERROR_BAD_EXE_FORMAT},
      {"another class", Edited("class.so", EI_CLASS, std::uint8_t{ELFCLASS32}), ERROR_BAD_EXE_FORMAT},
      {"another byte order", Edited("order.so", EI_DATA, std::uint8_t{ELFDATA2MSB}), ERROR_BAD_EXE_FORMAT},
      {"another machine", Edited("machine.so", offsetof(ElfW(Ehdr), e_machine), OtherMachine()),
       ERROR_BAD_EXE_FORMAT},
      {"an executable", Edited("exec.so", offsetof(ElfW(Ehdr), e_type), ElfW(Half){ET_EXEC}), ERROR_BAD_EXE_FORMAT},
      {"program headers past the end",
       Edited("phoff.so", offsetof(ElfW(Ehdr), e_phoff), static_cast<ElfW(Off)>(server_.size())),
       ERROR_BAD_EXE_FORMAT},
      {"a folder", dir_.str(), ERROR_ACCESS_DENIED},
      {"a missing file", dir_.str() + "/missing.so", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.path), c.error) << c.what;
}

TEST_F(ModuleImage, AnUnreadableModuleIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = Copy("unreadable.so");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(LoadError(path), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ModuleImage, AFifoIsRefusedAtOnce) {
  const std::string fifo = (dir_.path() / "fifo.so").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto load = std::async(std::launch::async, [&] { return LoadError(fifo); });
  if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "LoadLibraryW blocked opening a FIFO";
    // A writer lets the blocked open return, so that the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(load.get(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ModuleImage, ALoadedModuleIsNamedByItsPath) {
  const std::string path = Copy("named.so");
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ModuleName(module), path);
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")), &info), 0);
  EXPECT_STREQ(info.dli_fname, path.c_str()) << "the dynamic loader's own table";
  EXPECT_EQ(GetModuleHandleW(Wide(path).c_str()), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(IsLoaded(path));
}

// A module the dynamic loader keeps after the last FreeLibrary (here because the test opened it
// too) must not answer for the next file loaded.
TEST_F(ModuleImage, AModuleTheLoaderKeepsDoesNotStandInForTheNextFile) {
  const std::string first = Copy("first.so"), second = Copy("second.so");
  void* held = ::dlopen(first.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr);
  HMODULE a = LoadLibraryW(Wide(first).c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(FreeLibrary(a));
  HMODULE b = LoadLibraryW(Wide(second).c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(ModuleName(b), second);
  EXPECT_TRUE(FreeLibrary(b));
  ::dlclose(held);
  EXPECT_FALSE(IsLoaded(first));
  EXPECT_FALSE(IsLoaded(second));
}

}  // namespace
}  // namespace comruntime
