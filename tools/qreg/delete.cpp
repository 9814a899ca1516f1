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

int Delete(const std::vector<CQWString>& args) {
  Arguments a;
  if (!ParseArguments(args, {{_T("v"), true}, {_T("ve"), false}, {_T("va"), false}, {_T("f"), false}}, a)) {
    return SyntaxError(_T("DELETE"));
  }
  if (a.help) return Usage(_T("DELETE"));
  const int valueSwitches = a.Has(_T("v")) + a.Has(_T("ve")) + a.Has(_T("va"));
  if (a.positional.size() != 1 || valueSwitches > 1) return SyntaxError(_T("DELETE"));
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(_T("DELETE"));
  const bool force = a.Has(_T("f"));

  CQRegKey key;
  if (const LONG error = OpenKey(name, KEY_READ | KEY_SET_VALUE, key)) return Fail(error);
  LONG error = ERROR_SUCCESS;
  if (a.Has(_T("v")) || a.Has(_T("ve"))) {
    const CQWString valueName = a.Has(_T("v")) ? a.Value(_T("v")) : CQWString();
    Value existing;
    if ((error = ReadValue(key.Get(), valueName, existing))) return Fail(error);
    if (!Confirm(force, _T("Delete the registry value ") +
                            (valueName.empty() ? CQWString(_T("(Default)")) : valueName) + _T(" (Yes/No)?"))) {
      return 1;
    }
    error = RegDeleteValueW(key.Get(), valueName.c_str());
  } else if (a.Has(_T("va"))) {
    if (!Confirm(force, _T("Delete all values under the registry key ") + name.Full() + _T(" (Yes/No)?"))) return 1;
    std::vector<Value> values;
    error = ListValues(key.Get(), values);
    for (size_t i = 0; !error && i < values.size(); ++i) {
      error = RegDeleteValueW(key.Get(), values[i].name.c_str());
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;  // someone else was quicker
    }
  } else {
    if (name.path.empty()) return InvalidKeyName(_T("DELETE"));  // a root key cannot go
    if (!Confirm(force, _T("Permanently delete the registry key ") + name.Full() + _T(" (Yes/No)?"))) return 1;
    error = RegDeleteTreeW(name.root, name.path.c_str());
  }
  if (error) return Fail(error);
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
