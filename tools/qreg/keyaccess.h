// The registry as qreg sees it: an owning key holder, listings of a key's values and subkeys, and
// the messages for the errors the Reg* functions give.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "keyname.h"

namespace qreg {

// Owns one open key and closes it on destruction. Usage:
//   ScopedKey key;
//   if (RegOpenKeyExW(root, path, 0, KEY_READ, key.out()) == ERROR_SUCCESS) use(key.get());
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY get() const { return key_; }
  PHKEY out() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

LONG OpenKey(const KeyName& name, REGSAM access, ScopedKey& key);

struct Value {
  Text name;
  DWORD type = REG_NONE;
  std::string data;
};

LONG ListValues(HKEY key, std::vector<Value>& values);
LONG ListSubkeys(HKEY key, std::vector<Text>& names);
// The value of that name (empty: the default value); ERROR_FILE_NOT_FOUND when it is missing.
LONG ReadValue(HKEY key, const Text& name, Value& value);

// qreg's own error (bit 29 marks an application's codes) for a tree deeper than the registry
// allows, which only a hive written by other means than the Reg* functions can hold.
constexpr LONG kErrorTreeTooDeep = 0x20000001;

// The text for a Win32 error; a missing key or value has the reg tool's own words, and qreg's own
// errors have theirs.
Text ErrorText(LONG error);
// "ERROR: " and the text.
inline Text ErrorMessage(LONG error) { return u"ERROR: " + ErrorText(error); }

// The reg tool's messages.
inline constexpr char16_t kSuccess[] = u"The operation completed successfully.";
inline constexpr char16_t kCancelled[] = u"The operation was canceled by the user.";
inline constexpr char16_t kFileError[] =
    u"ERROR: Error opening the file. There may be a disk or file system error.";
inline constexpr char16_t kNotFound[] = u"The system was unable to find the specified registry key or value.";

// Asks the question unless `force`; prints why not and returns false when the answer is not Yes.
bool Confirm(bool force, const Text& question, const char16_t* forceSwitch = u"/f");

}  // namespace qreg
