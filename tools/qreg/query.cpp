// qreg query KEY [/v NAME | /ve] [/s]
#include <string>

#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "keytree.h"
#include "valuedata.h"

namespace qreg {
namespace {

Text ValueLine(const Value& v) {
  return u"    " + (v.name.empty() ? Text(u"(Default)") : v.name) + u"    " + TypeName(v.type) + u"    " +
         DisplayData(v.type, v.data);
}

// One key and its values, then every key below it, in name order.
LONG PrintTree(const KeyName& name, HKEY key) {
  return WalkTree(name, key, [](const KeyName& at, HKEY atKey) -> LONG {
    std::vector<Value> values;
    if (const LONG error = ListValues(atKey, values)) return error;
    Print(at.Full());
    for (const Value& v : values) Print(ValueLine(v));
    Print(u"");
    return ERROR_SUCCESS;
  });
}

// Every key at or below `key` that has the value, with the value.
LONG SearchValue(const KeyName& name, HKEY key, const Text& valueName, size_t& matches) {
  return WalkTree(name, key, [&](const KeyName& at, HKEY atKey) -> LONG {
    Value v;
    if (ReadValue(atKey, valueName, v) == ERROR_SUCCESS) {
      Print(at.Full());
      Print(ValueLine(v));
      Print(u"");
      ++matches;
    }
    return ERROR_SUCCESS;
  });
}

int Fail(LONG error) {
  PrintError(ErrorMessage(error));
  return 1;
}

}  // namespace

int Query(const std::vector<Text>& args) {
  Arguments a;
  if (!ParseArguments(args, {{u"v", true}, {u"ve", false}, {u"s", false}}, a)) return SyntaxError(u"QUERY");
  if (a.help) return Usage(u"QUERY");
  if (a.positional.size() != 1 || (a.Has(u"v") && a.Has(u"ve"))) return SyntaxError(u"QUERY");
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(u"QUERY");
  ScopedKey key;
  if (const LONG error = OpenKey(name, KEY_READ, key)) return Fail(error);
  const bool recurse = a.Has(u"s");

  if (a.Has(u"v") || a.Has(u"ve")) {
    const Text valueName = a.Has(u"v") ? a.Value(u"v") : Text();
    if (recurse) {
      size_t matches = 0;
      Print(u"");
      if (const LONG error = SearchValue(name, key.get(), valueName, matches)) return Fail(error);
      const std::string count = std::to_string(matches);
      Print(u"End of search: " + Text(count.begin(), count.end()) + u" match(es) found.");
      return 0;
    }
    Value v;
    const LONG error = ReadValue(key.get(), valueName, v);
    if (error && !(error == ERROR_FILE_NOT_FOUND && valueName.empty())) return Fail(error);
    Print(u"");
    Print(name.Full());
    // An unset default value is shown, as the platform's tool shows it.
    Print(error ? Text(u"    (Default)    REG_SZ    (value not set)") : ValueLine(v));
    Print(u"");
    return 0;
  }

  Print(u"");
  if (recurse) {
    if (const LONG error = PrintTree(name, key.get())) return Fail(error);
    return 0;
  }
  std::vector<Value> values;
  std::vector<Text> subkeys;
  if (const LONG error = ListValues(key.get(), values)) return Fail(error);
  if (const LONG error = ListSubkeys(key.get(), subkeys)) return Fail(error);
  if (!values.empty() || subkeys.empty()) {
    Print(name.Full());
    for (const Value& v : values) Print(ValueLine(v));
    Print(u"");
  }
  for (const Text& sub : subkeys) Print(name.Child(sub).Full());
  return 0;
}

}  // namespace qreg
