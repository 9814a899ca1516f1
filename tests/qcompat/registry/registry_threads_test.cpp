#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

using regtest::Key;
using regtest::RegistryTest;

// Threads share one connection per hive; each call is still one transaction of its own.
TEST_F(RegistryTest, ThreadsWritingThroughSharedAndOwnHandlesLoseNothing) {
  constexpr int kThreads = 4, kValues = 150;
  Key shared = Create(HKEY_CURRENT_USER, u"Software\\Threads");
  std::vector<std::thread> threads;
  std::vector<LONG> failures(kThreads, ERROR_SUCCESS);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kValues && failures[t] == ERROR_SUCCESS; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        const std::u16string wide(name.begin(), name.end());
        const DWORD data = static_cast<DWORD>(i);
        LONG error = RegSetValueExW(shared.Get(), wide.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
        HKEY own = nullptr;
        if (!error) {
          error = RegCreateKeyExW(HKEY_CURRENT_USER, (u"Software\\Threads\\" + wide).c_str(), 0, nullptr, 0,
                                  KEY_READ, nullptr, &own, nullptr);
        }
        if (!error) error = RegCloseKey(own);
        failures[t] = error;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (LONG failure : failures) EXPECT_EQ(failure, ERROR_SUCCESS);
  DWORD subkeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(shared.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kValues));
  EXPECT_EQ(subkeys, static_cast<DWORD>(kThreads * kValues));
}
