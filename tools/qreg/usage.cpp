#include "commands.h"

#include "keyname.h"

namespace qreg {
namespace {

struct UsageText {
  const WCHAR* operation;
  const WCHAR* text;
};

const UsageText kUsage[] = {
    {_T(""),
     _T("QREG Operation [Parameter List]\n\n")
     _T("  Operation  [ QUERY | ADD | DELETE | EXPORT | IMPORT ]\n\n")
     _T("Return Code:\n\n")
     _T("  0 - Successful\n  1 - Failed\n\n")
     _T("For help on a specific operation type:\n\n  QREG Operation /?")},
    {_T("QUERY"),
     _T("QREG QUERY KeyName [/v ValueName | /ve] [/s]\n\n")
     _T("  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n")
     _T("  /v       Queries for a specific registry key value.\n")
     _T("  /ve      Queries for the default value or empty value name (Default).\n")
     _T("  /s       Queries all subkeys and values recursively (like dir /s).")},
    {_T("ADD"),
     _T("QREG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n\n")
     _T("  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n")
     _T("  /v       The value name, under the selected Key, to add.\n")
     _T("  /ve      Adds an empty value name (Default) for the key.\n")
     _T("  /t       RegKey data types\n")
     _T("           [ REG_SZ | REG_MULTI_SZ | REG_EXPAND_SZ | REG_DWORD | REG_QWORD | REG_BINARY | REG_NONE ]\n")
     _T("           If omitted, REG_SZ is assumed.\n")
     _T("  /s       Specify one character that you use as the separator in your data string for\n")
     _T("           REG_MULTI_SZ. If omitted, use \"\\0\" as the separator.\n")
     _T("  /d       The data to assign to the registry ValueName being added.\n")
     _T("  /f       Force overwriting the existing registry entry without prompt.")},
    {_T("DELETE"),
     _T("QREG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n\n")
     _T("  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n")
     _T("  ValueName  The value name, under the selected Key, to delete.\n")
     _T("             When omitted, all subkeys and values under the Key are deleted.\n")
     _T("  /ve      delete the value of empty value name (Default).\n")
     _T("  /va      delete all values under this key.\n")
     _T("  /f       Forces the deletion without prompt.")},
    {_T("EXPORT"),
     _T("QREG EXPORT KeyName FileName [/y]\n\n")
     _T("  KeyName  ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU | HKCC ]\n")
     _T("  FileName The name of the disk file to export.\n")
     _T("  /y       Force overwriting the existing file without prompt.")},
    {_T("IMPORT"),
     _T("QREG IMPORT FileName\n\n")
     _T("  FileName  The name of the disk file to import.")},
};

}  // namespace

int SyntaxError(const CQWString& operation) {
  PrintError(_T("ERROR: Invalid syntax."));
  PrintError(_T("Type \"QREG ") + (operation.empty() ? CQWString() : operation + _T(" ")) + _T("/?\" for usage."));
  return 1;
}

int InvalidKeyName(const CQWString& operation) {
  PrintError(_T("ERROR: Invalid key name."));
  PrintError(_T("Type \"QREG ") + operation + _T(" /?\" for usage."));
  return 1;
}

int Usage(const CQWString& operation) {
  for (const UsageText& u : kUsage) {
    if (SameWord(operation, u.operation)) {
      Print(_T(""));
      Print(u.text);
      Print(_T(""));
    }
  }
  return 0;
}

}  // namespace qreg
