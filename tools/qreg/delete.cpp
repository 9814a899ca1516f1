// qreg delete KEY [/v NAME | /ve | /va] [/f]
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"

namespace qreg {
namespace {

int Fail(LONG error) {
  PrintError(ErrorMessage(error));
  return 1;
}

}  // namespace

int Delete(const std::vector<Text>& args) {
  Arguments a;
  if (!ParseArguments(args, {{u"v", true}, {u"ve", false}, {u"va", false}, {u"f", false}}, a)) {
    return SyntaxError(u"DELETE");
  }
  if (a.help) return Usage(u"DELETE");
  const int valueSwitches = a.Has(u"v") + a.Has(u"ve") + a.Has(u"va");
  if (a.positional.size() != 1 || valueSwitches > 1) return SyntaxError(u"DELETE");
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(u"DELETE");
  const bool force = a.Has(u"f");

  ScopedKey key;
  if (const LONG error = OpenKey(name, KEY_READ | KEY_SET_VALUE, key)) return Fail(error);
  LONG error = ERROR_SUCCESS;
  if (a.Has(u"v") || a.Has(u"ve")) {
    const Text valueName = a.Has(u"v") ? a.Value(u"v") : Text();
    Value existing;
    if ((error = ReadValue(key.get(), valueName, existing))) return Fail(error);
    if (!Confirm(force, u"Delete the registry value " + (valueName.empty() ? Text(u"(Default)") : valueName) +
                            u" (Yes/No)?")) {
      return 1;
    }
    error = RegDeleteValueW(key.get(), valueName.c_str());
  } else if (a.Has(u"va")) {
    if (!Confirm(force, u"Delete all values under the registry key " + name.Full() + u" (Yes/No)?")) return 1;
    std::vector<Value> values;
    error = ListValues(key.get(), values);
    for (size_t i = 0; !error && i < values.size(); ++i) {
      error = RegDeleteValueW(key.get(), values[i].name.c_str());
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;  // someone else was quicker
    }
  } else {
    if (name.path.empty()) return InvalidKeyName(u"DELETE");  // a root key cannot go
    if (!Confirm(force, u"Permanently delete the registry key " + name.Full() + u" (Yes/No)?")) return 1;
    error = RegDeleteTreeW(name.root, name.path.c_str());
  }
  if (error) return Fail(error);
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
