// qreg query KEY [/v NAME | /ve] [/s]
#include <string>

#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "keytree.h"
#include "valuedata.h"

namespace qreg {
namespace {

CQWString ValueLine(const Value& v) {
  return _T("    ") + (v.name.empty() ? CQWString(_T("(Default)")) : v.name) + _T("    ") + TypeName(v.type) +
         _T("    ") + DisplayData(v.type, v.data);
}

// One key and its values, then every key below it, in name order.
LONG PrintTree(const KeyName& name, HKEY key) {
  return WalkTree(name, key, [](const KeyName& at, HKEY atKey) -> LONG {
    std::vector<Value> values;
    if (const LONG error = ListValues(atKey, values)) return error;
    Print(at.Full());
    for (const Value& v : values) Print(ValueLine(v));
    Print(_T(""));
    return ERROR_SUCCESS;
  });
}

// Every key at or below `key` that has the value, with the value.
LONG SearchValue(const KeyName& name, HKEY key, const CQWString& valueName, size_t& matches) {
  return WalkTree(name, key, [&](const KeyName& at, HKEY atKey) -> LONG {
    Value v;
    if (ReadValue(atKey, valueName, v) == ERROR_SUCCESS) {
      Print(at.Full());
      Print(ValueLine(v));
      Print(_T(""));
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

int Query(const std::vector<CQWString>& args) {
  Arguments a;
  if (!ParseArguments(args, {{_T("v"), true}, {_T("ve"), false}, {_T("s"), false}}, a)) return SyntaxError(_T("QUERY"));
  if (a.help) return Usage(_T("QUERY"));
  if (a.positional.size() != 1 || (a.Has(_T("v")) && a.Has(_T("ve")))) return SyntaxError(_T("QUERY"));
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(_T("QUERY"));
  CQRegKey key;
  if (const LONG error = OpenKey(name, KEY_READ, key)) return Fail(error);
  const bool recurse = a.Has(_T("s"));

  if (a.Has(_T("v")) || a.Has(_T("ve"))) {
    const CQWString valueName = a.Has(_T("v")) ? a.Value(_T("v")) : CQWString();
    if (recurse) {
      size_t matches = 0;
      Print(_T(""));
      if (const LONG error = SearchValue(name, key.Get(), valueName, matches)) return Fail(error);
      WCHAR line[64];
      _snwprintf(line, 64, _T("End of search: %zu match(es) found."), matches);
      Print(line);
      return 0;
    }
    Value v;
    const LONG error = ReadValue(key.Get(), valueName, v);
    if (error && !(error == ERROR_FILE_NOT_FOUND && valueName.empty())) return Fail(error);
    Print(_T(""));
    Print(name.Full());
    // An unset default value is shown, as the platform's tool shows it.
    Print(error ? CQWString(_T("    (Default)    REG_SZ    (value not set)")) : ValueLine(v));
    Print(_T(""));
    return 0;
  }

  Print(_T(""));
  if (recurse) {
    if (const LONG error = PrintTree(name, key.Get())) return Fail(error);
    return 0;
  }
  std::vector<Value> values;
  std::vector<CQWString> subkeys;
  if (const LONG error = ListValues(key.Get(), values)) return Fail(error);
  if (const LONG error = ListSubkeys(key.Get(), subkeys)) return Fail(error);
  if (!values.empty() || subkeys.empty()) {
    Print(name.Full());
    for (const Value& v : values) Print(ValueLine(v));
    Print(_T(""));
  }
  for (const CQWString& sub : subkeys) Print(name.Child(sub).Full());
  return 0;
}

}  // namespace qreg
