// Writes one process's share of values into HKEY_CURRENT_USER for the concurrent-writer test:
//   qcompat_registry_writer PREFIX COUNT
// For each i below COUNT it creates (or opens) Software\Race\k<i>, writes the value PREFIX there
// and the value PREFIX<i> in Software\Race, every step a call of its own. Any failure is printed
// and ends the program with 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qcompat/registry/registry.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool Check(LONG error, const char* what, int i) {
  if (error == ERROR_SUCCESS) return true;
  std::printf("%s failed with %d at %d\n", what, static_cast<int>(error), i);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::u16string prefix = Wide(argv[1]);
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    const DWORD data = static_cast<DWORD>(i);
    const auto bytes = reinterpret_cast<const BYTE*>(&data);
    HKEY key = nullptr;
    const std::u16string path = u"Software\\Race\\k" + Wide(std::to_string(i));
    if (!Check(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
               "RegCreateKeyExW", i)) {
      return 1;
    }
    const LONG set = RegSetValueExW(key, prefix.c_str(), 0, REG_DWORD, bytes, sizeof data);
    RegCloseKey(key);
    if (!Check(set, "RegSetValueExW", i)) return 1;
    HKEY race = nullptr;
    if (!Check(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_SET_VALUE, &race), "RegOpenKeyExW", i)) {
      return 1;
    }
    const std::u16string name = prefix + Wide(std::to_string(i));
    const LONG second = RegSetValueExW(race, name.c_str(), 0, REG_DWORD, bytes, sizeof data);
    RegCloseKey(race);
    if (!Check(second, "RegSetValueExW", i)) return 1;
  }
  return 0;
}
