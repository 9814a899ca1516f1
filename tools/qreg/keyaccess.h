// The registry as qreg sees it: listings of a key's values and subkeys, and the messages for the
// errors the Reg* functions give. Keys are held by QLib's CQRegKey (header only: qreg runs on the
// static qcompat_internal and links no QLib).
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "keyname.h"
#include "qlib/qutilitylib/qregistry.h"

namespace qreg {

LONG OpenKey(const KeyName& name, REGSAM access, CQRegKey& key);

struct Value {
  CQWString name;
  DWORD type = REG_NONE;
  std::string data;
};

LONG ListValues(HKEY key, std::vector<Value>& values);
LONG ListSubkeys(HKEY key, std::vector<CQWString>& names);
// The value of that name (empty: the default value); ERROR_FILE_NOT_FOUND when it is missing.
LONG ReadValue(HKEY key, const CQWString& name, Value& value);

// qreg's own error (bit 29 marks an application's codes) for a tree deeper than the registry
// allows, which only a hive written by other means than the Reg* functions can hold.
constexpr LONG kErrorTreeTooDeep = 0x20000001;

// The text for a Win32 error; a missing key or value has the reg tool's own words, and qreg's own
// errors have theirs.
CQWString ErrorText(LONG error);
// "ERROR: " and the text.
inline CQWString ErrorMessage(LONG error) { return _T("ERROR: ") + ErrorText(error); }

// The reg tool's messages.
inline constexpr WCHAR kSuccess[] = _T("The operation completed successfully.");
inline constexpr WCHAR kCancelled[] = _T("The operation was canceled by the user.");
inline constexpr WCHAR kFileError[] = _T("ERROR: Error opening the file. There may be a disk or file system error.");
inline constexpr WCHAR kNotFound[] = _T("The system was unable to find the specified registry key or value.");

// Asks the question unless `force`; prints why not and returns false when the answer is not Yes.
bool Confirm(bool force, const CQWString& question, const WCHAR* forceSwitch = _T("/f"));

}  // namespace qreg
