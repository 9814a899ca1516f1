// qreg export KEY FILE [/y]
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "keytree.h"
#include "regfile.h"

namespace qreg {
namespace {

LONG ExportTree(const KeyName& name, HKEY key, Text& text) {
  return WalkTree(name, key, [&](const KeyName& at, HKEY atKey) -> LONG {
    std::vector<Value> values;
    if (const LONG error = ListValues(atKey, values)) return error;
    text += RegFileKeyBlock(at.Full(), values);
    return ERROR_SUCCESS;
  });
}

}  // namespace

int Export(const std::vector<Text>& args) {
  Arguments a;
  if (!ParseArguments(args, {{u"y", false}}, a)) return SyntaxError(u"EXPORT");
  if (a.help) return Usage(u"EXPORT");
  if (a.positional.size() != 2) return SyntaxError(u"EXPORT");
  KeyName name;
  if (!ParseKeyName(a.positional[0], name)) return InvalidKeyName(u"EXPORT");
  const Text& file = a.positional[1];
  ScopedKey key;
  LONG error = OpenKey(name, KEY_READ, key);
  Text text = RegFileHeader();
  if (!error) error = ExportTree(name, key.get(), text);
  if (error) {
    PrintError(ErrorMessage(error));
    return 1;
  }
  if (FileExists(file) && !Confirm(a.Has(u"y"), u"File " + file + u" already exists. Overwrite (Yes/No)?", u"/y")) {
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
