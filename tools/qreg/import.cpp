// qreg import FILE
#include "arguments.h"
#include "commands.h"
#include "keyaccess.h"
#include "qcompat/registry/internal/transaction.h"
#include "regfile.h"

namespace qreg {
namespace {

// Applies one key's block; on failure `refused` says which of its parts the registry refused.
LONG Apply(const RegFileKey& entry, CQWString& refused) {
  const KeyName& name = entry.key;
  if (entry.remove) {
    refused = _T("deleting the key ") + name.Full();
    if (name.path.empty()) return ERROR_ACCESS_DENIED;
    const LONG error = RegDeleteTreeW(name.root, name.path.c_str());
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;  // already gone
  }
  refused = _T("the key ") + name.Full();
  CQRegKey key;
  if (const LONG error = RegCreateKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                                         key.ResetAndGetAddressOf(), nullptr)) {
    return error;
  }
  for (const RegFileValue& v : entry.values) {
    const CQWString value =
        v.name.empty() ? CQWString(_T("the default value")) : _T("the value \"") + v.name + _T("\"");
    LONG error;
    if (v.remove) {
      refused = _T("deleting ") + value + _T(" of ") + name.Full();
      error = RegDeleteValueW(key.Get(), v.name.c_str());
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
    } else {
      refused = value + _T(" of ") + name.Full();
      error = RegSetValueExW(key.Get(), v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                             static_cast<DWORD>(v.data.size()));
    }
    if (error) return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int Import(const std::vector<CQWString>& args) {
  Arguments a;
  if (!ParseArguments(args, {}, a)) return SyntaxError(_T("IMPORT"));
  if (a.help) return Usage(_T("IMPORT"));
  if (a.positional.size() != 1) return SyntaxError(_T("IMPORT"));
  std::string bytes;
  if (!ReadWholeFile(a.positional[0], bytes)) {
    PrintError(kFileError);
    return 1;
  }
  // The whole file is read before anything is written, so a malformed file changes nothing.
  std::vector<RegFileKey> keys;
  CQWString problem;
  if (!ParseRegFile(DecodeRegFile(bytes), keys, problem)) {
    PrintError(problem);
    return 1;
  }
  // All or nothing: one transaction per hive, undone as a whole by any refusal.
  qcompat::registry::RegistryTransaction transaction;
  for (const RegFileKey& entry : keys) {
    CQWString refused;
    if (const LONG error = Apply(entry, refused)) {
      PrintError(_T("ERROR: Error accessing the registry. ") + ErrorText(error) + _T(" Refused: ") + refused +
                 _T(". Nothing was imported."));
      return 1;
    }
  }
  if (const LONG error = transaction.Commit()) {
    PrintError(_T("ERROR: Error accessing the registry. ") + ErrorText(error) + _T(" The import could not be saved."));
    return 1;
  }
  Print(kSuccess);
  return 0;
}

}  // namespace qreg
