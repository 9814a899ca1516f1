// qreg export KEY FILE [/y]
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "keytree.h"
#include "regfile.h"

namespace qreg {
namespace {

LONG ExportTree(const KeyName& name, HKEY key, CQWString& text) {
  return WalkTree(name, key, [&](const KeyName& at, HKEY atKey) -> LONG {
    std::vector<Value> values;
    if (const LONG error = ListValues(atKey, values)) return error;
    text += RegFileKeyBlock(at.Full(), values);
    return ERROR_SUCCESS;
  });
}

}  // namespace

int Export(const std::vector<CQWString>& args) {
  Arguments a;
  if (!ParseArguments(args, {{_T("y"), false}}, a)) return SyntaxError(_T("EXPORT"));
  if (a.help) return Usage(_T("EXPORT"));
  if (a.positional.size() != 2) return SyntaxError(_T("EXPORT"));
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(_T("EXPORT"));
  const CQWString& file = a.positional[1];
  CQRegKey key;
  LONG error = OpenKey(name, KEY_READ, key);
  CQWString text = RegFileHeader();
  if (!error) error = ExportTree(name, key.Get(), text);
  if (error) {
    PrintError(ErrorMessage(error));
    return 1;
  }
  if (FileExists(file) &&
      !Confirm(a.Has(_T("y")), _T("File ") + file + _T(" already exists. Overwrite (Yes/No)?"), _T("/y"))) {
    return 1;
  }
  if (!WriteWholeFile(file, EncodeRegFile(text))) {
    PrintError(kFileError);
    return 1;
  }
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
