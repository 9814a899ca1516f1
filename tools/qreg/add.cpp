// qreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "valuedata.h"

namespace qreg {

int Add(const std::vector<CQWString>& args) {
  Arguments a;
  if (!ParseArguments(
          args,
          {{_T("v"), true}, {_T("ve"), false}, {_T("t"), true}, {_T("s"), true}, {_T("d"), true}, {_T("f"), false}},
          a)) {
    return SyntaxError(_T("ADD"));
  }
  if (a.help) return Usage(_T("ADD"));
  if (a.positional.size() != 1 || (a.Has(_T("v")) && a.Has(_T("ve")))) return SyntaxError(_T("ADD"));
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(_T("ADD"));

  DWORD type = REG_SZ;
  if (a.Has(_T("t")) && !TypeFromName(a.Value(_T("t")), type)) return SyntaxError(_T("ADD"));
  const CQWString separator = a.Has(_T("s")) ? a.Value(_T("s")) : CQWString(_T("\\0"));
  if (a.Has(_T("s")) && (separator.size() != 1 || type != REG_MULTI_SZ)) return SyntaxError(_T("ADD"));
  std::string bytes;
  CQWString reason;
  if (!EncodeData(type, a.Has(_T("d")) ? a.Value(_T("d")) : CQWString(), separator, bytes, reason)) {
    PrintError(reason);
    return 1;
  }
  // Type or data without a value name set the default value.
  const bool setsValue = a.Has(_T("v")) || a.Has(_T("ve")) || a.Has(_T("t")) || a.Has(_T("d"));
  const CQWString valueName = a.Has(_T("v")) ? a.Value(_T("v")) : CQWString();

  CQRegKey key;
  LONG error =
      RegCreateKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, key.ResetAndGetAddressOf(), nullptr);
  if (error) {
    PrintError(ErrorMessage(error));
    return 1;
  }
  if (setsValue) {
    Value existing;
    if (ReadValue(key.Get(), valueName, existing) == ERROR_SUCCESS &&
        !Confirm(a.Has(_T("f")), _T("Value ") + (valueName.empty() ? CQWString(_T("(Default)")) : valueName) +
                                     _T(" exists, overwrite(Yes/No)?"))) {
      return 1;
    }
    error = RegSetValueExW(key.Get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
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
