#include "keyaccess.h"

#include <algorithm>
#include <vector>

namespace qreg {
namespace {

// Listings take their buffer sizes from RegQueryInfoKeyW and grow them when a concurrent writer
// got there first.
constexpr DWORD kAttempts = 8;

}  // namespace

LONG OpenKey(const KeyName& name, REGSAM access, ScopedKey& key) {
  return RegOpenKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, access, key.out());
}

LONG ListValues(HKEY key, std::vector<Value>& values) {
  values.clear();
  DWORD maxName = 0, maxData = 0;
  LONG error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                &maxData, nullptr, nullptr);
  if (error) return error;
  std::vector<WCHAR> name(maxName + 1);
  std::string data(maxData, '\0');
  for (DWORD index = 0, retries = 0;;) {
    DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
    error = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                          reinterpret_cast<LPBYTE>(data.data()), &dataSize);
    if (error == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (error == ERROR_MORE_DATA && ++retries < kAttempts) {
      name.resize(name.size() * 2 + 16);
      data.resize(std::max<size_t>(data.size() * 2, dataSize));
      continue;
    }
    if (error) return error;
    values.push_back(Value{Text(name.data(), nameSize), type, data.substr(0, dataSize)});
    ++index;
    retries = 0;
  }
}

LONG ListSubkeys(HKEY key, std::vector<Text>& names) {
  names.clear();
  DWORD maxName = 0;
  LONG error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
  if (error) return error;
  std::vector<WCHAR> name(maxName + 1);
  for (DWORD index = 0, retries = 0;;) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    error = RegEnumKeyExW(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (error == ERROR_MORE_DATA && ++retries < kAttempts) {
      name.resize(name.size() * 2 + 16);
      continue;
    }
    if (error) return error;
    names.emplace_back(name.data(), nameSize);
    ++index;
    retries = 0;
  }
}

LONG ReadValue(HKEY key, const Text& name, Value& value) {
  value = Value{name, REG_NONE, {}};
  for (DWORD attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD size = 0;
    LONG error = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (error) return error;
    value.data.assign(size, '\0');
    error = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, reinterpret_cast<LPBYTE>(value.data.data()),
                             &size);
    if (error == ERROR_MORE_DATA) continue;
    if (error) return error;
    value.data.resize(size);
    // Show the name as it was created, not as it was asked for.
    std::vector<Value> all;
    if (!name.empty() && ListValues(key, all) == ERROR_SUCCESS) {
      for (const Value& v : all)
        if (SameWord(v.name, name)) value.name = v.name;
    }
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

Text ErrorText(LONG error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kNotFound;
  if (error == kErrorTreeTooDeep) return u"The key tree is nested deeper than the registry allows (512 levels).";
  WCHAR buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, buffer, 512, nullptr);
  Text text(buffer, length);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  if (text.empty()) {
    const std::string number = std::to_string(error);
    text = u"Error " + Text(number.begin(), number.end()) + u".";
  }
  return text;
}

bool Confirm(bool force, const Text& question, const char16_t* forceSwitch) {
  if (force) return true;
  switch (Ask(question)) {
    case Answer::Yes:
      return true;
    case Answer::No:
      Print(kCancelled);
      return false;
    case Answer::NotATerminal:
    default:
      PrintError(Text(u"ERROR: Confirmation needs a terminal on standard input; use ") + forceSwitch +
                 u" to answer Yes.");
      return false;
  }
}

}  // namespace qreg
