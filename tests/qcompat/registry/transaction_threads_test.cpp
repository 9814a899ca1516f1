// RegistryTransaction and the process's other threads: they wait for the hive the scope holds
// and never become part of its transaction.
#include <chrono>
#include <thread>

#include "qcompat/registry/internal/transaction.h"
#include "registry_fixture.h"

using regtest::RegistryTest;
using testsupport::KeyExists;

namespace {

TEST_F(RegistryTest, AnotherThreadsCallIsNotUndoneWithTheScope) {
  std::thread other;
  LONG otherResult = ERROR_GEN_FAILURE;
  {
    qcompat::registry::RegistryTransaction transaction;
    Create(HKEY_CURRENT_USER, u"Software\\Scoped");
    other = std::thread([&] {
      HKEY key = nullptr;
      otherResult = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Unscoped", 0, nullptr, 0, KEY_READ, nullptr, &key,
                                    nullptr);
      if (otherResult == ERROR_SUCCESS) RegCloseKey(key);
    });
    // Time for the other thread to reach the hive while the scope still holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  other.join();
  EXPECT_EQ(otherResult, ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Unscoped"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Scoped"));
}

}  // namespace
