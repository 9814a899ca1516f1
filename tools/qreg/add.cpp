// qreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "valuedata.h"

namespace qreg {

int Add(const std::vector<Text>& args) {
  Arguments a;
  if (!ParseArguments(args, {{u"v", true}, {u"ve", false}, {u"t", true}, {u"s", true}, {u"d", true}, {u"f", false}},
                      a)) {
    return SyntaxError(u"ADD");
  }
  if (a.help) return Usage(u"ADD");
  if (a.positional.size() != 1 || (a.Has(u"v") && a.Has(u"ve"))) return SyntaxError(u"ADD");
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(u"ADD");

  DWORD type = REG_SZ;
  if (a.Has(u"t") && !TypeFromName(a.Value(u"t"), type)) return SyntaxError(u"ADD");
  const Text separator = a.Has(u"s") ? a.Value(u"s") : Text(u"\\0");
  if (a.Has(u"s") && (separator.size() != 1 || type != REG_MULTI_SZ)) return SyntaxError(u"ADD");
  std::string bytes;
  Text reason;
  if (!EncodeData(type, a.Has(u"d") ? a.Value(u"d") : Text(), separator, bytes, reason)) {
    PrintError(reason);
    return 1;
  }
  // Type or data without a value name set the default value.
  const bool setsValue = a.Has(u"v") || a.Has(u"ve") || a.Has(u"t") || a.Has(u"d");
  const Text valueName = a.Has(u"v") ? a.Value(u"v") : Text();

  ScopedKey key;
  LONG error = RegCreateKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr);
  if (error) {
    PrintError(ErrorMessage(error));
    return 1;
  }
  if (setsValue) {
    Value existing;
    if (ReadValue(key.get(), valueName, existing) == ERROR_SUCCESS &&
        !Confirm(a.Has(u"f"), u"Value " + (valueName.empty() ? Text(u"(Default)") : valueName) +
                                  u" exists, overwrite(Yes/No)?")) {
      return 1;
    }
    error = RegSetValueExW(key.get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
    if (error) {
      PrintError(ErrorMessage(error));
      return 1;
    }
  }
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
