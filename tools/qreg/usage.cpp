#include "commands.h"

#include "keyname.h"

namespace qreg {
namespace {

struct UsageText {
  const char16_t* operation;
  const char16_t* text;
};

const UsageText kUsage[] = {
    {u"", u"QREG Operation [Parameter List]\n\n"
          u"  Operation  [ QUERY | ADD | DELETE | EXPORT | IMPORT ]\n\n"
          u"Return Code:\n\n"
          u"  0 - Successful\n  1 - Failed\n\n"
          u"For help on a specific operation type:\n\n  QREG Operation /?"},
    {u"QUERY", u"QREG QUERY KeyName [/v ValueName | /ve] [/s]\n\n"
               u"  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
               u"  /v       Queries for a specific registry key value.\n"
               u"  /ve      Queries for the default value or empty value name (Default).\n"
               u"  /s       Queries all subkeys and values recursively (like dir /s)."},
    {u"ADD", u"QREG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n\n"
             u"  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
             u"  /v       The value name, under the selected Key, to add.\n"
             u"  /ve      Adds an empty value name (Default) for the key.\n"
             u"  /t       RegKey data types\n"
             u"           [ REG_SZ | REG_MULTI_SZ | REG_EXPAND_SZ | REG_DWORD | REG_QWORD | REG_BINARY | REG_NONE ]\n"
             u"           If omitted, REG_SZ is assumed.\n"
             u"  /s       Specify one character that you use as the separator in your data string for\n"
             u"           REG_MULTI_SZ. If omitted, use \"\\0\" as the separator.\n"
             u"  /d       The data to assign to the registry ValueName being added.\n"
             u"  /f       Force overwriting the existing registry entry without prompt."},
    {u"DELETE", u"QREG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n\n"
                u"  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
                u"  ValueName  The value name, under the selected Key, to delete.\n"
                u"             When omitted, all subkeys and values under the Key are deleted.\n"
                u"  /ve      delete the value of empty value name (Default).\n"
                u"  /va      delete all values under this key.\n"
                u"  /f       Forces the deletion without prompt."},
    {u"EXPORT", u"QREG EXPORT KeyName FileName [/y]\n\n"
                u"  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n"
                u"  FileName The name of the disk file to export.\n"
                u"  /y       Force overwriting the existing file without prompt."},
    {u"IMPORT", u"QREG IMPORT FileName\n\n"
                u"  FileName  The name of the disk file to import."},
};

}  // namespace

int SyntaxError(const Text& operation) {
  PrintError(u"ERROR: Invalid syntax.");
  PrintError(u"Type \"QREG " + (operation.empty() ? Text() : operation + u" ") + u"/?\" for usage.");
  return 1;
}

int InvalidKeyName(const Text& operation) {
  PrintError(u"ERROR: Invalid key name.");
  PrintError(u"Type \"QREG " + operation + u" /?\" for usage.");
  return 1;
}

int Usage(const Text& operation) {
  for (const UsageText& u : kUsage) {
    if (SameWord(operation, u.operation)) {
      Print(u"");
      Print(u.text);
      Print(u"");
    }
  }
  return 0;
}

}  // namespace qreg
