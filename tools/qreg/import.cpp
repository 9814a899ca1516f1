// qreg import FILE
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "regfile.h"

namespace qreg {
namespace {

LONG Apply(const RegFileKey& entry) {
  const KeyName& name = entry.key;
  if (entry.remove) {
    if (name.path.empty()) return ERROR_ACCESS_DENIED;
    const LONG error = RegDeleteTreeW(name.root, name.path.c_str());
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;  // already gone
  }
  ScopedKey key;
  LONG error = RegCreateKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr);
  for (size_t i = 0; !error && i < entry.values.size(); ++i) {
    const RegFileValue& v = entry.values[i];
    if (v.remove) {
      error = RegDeleteValueW(key.get(), v.name.c_str());
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
    } else {
      error = RegSetValueExW(key.get(), v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                             static_cast<DWORD>(v.data.size()));
    }
  }
  return error;
}

}  // namespace

int Import(const std::vector<Text>& args) {
  Arguments a;
  if (!ParseArguments(args, {}, a)) return SyntaxError(u"IMPORT");
  if (a.help) return Usage(u"IMPORT");
  if (a.positional.size() != 1) return SyntaxError(u"IMPORT");
  std::string bytes;
  if (!ReadWholeFile(a.positional[0], bytes)) {
    PrintError(kFileError);
    return 1;
  }
  // The whole file is read before anything is written, so a malformed file changes nothing.
  std::vector<RegFileKey> keys;
  Text problem;
  if (!ParseRegFile(DecodeRegFile(bytes), keys, problem)) {
    PrintError(problem);
    return 1;
  }
  for (const RegFileKey& entry : keys) {
    if (const LONG error = Apply(entry)) {
      PrintError(u"ERROR: Error accessing the registry. " + ErrorText(error));
      return 1;
    }
  }
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
