#include "keyaccess.h"

#include <algorithm>
#include <vector>

namespace qreg {
namespace {

// Listings take their buffer sizes from RegQueryInfoKeyW and grow them when a concurrent writer
// got there first.
constexpr DWORD kAttempts = 8;

}  // namespace

LONG OpenKey(const KeyName& name, REGSAM access, CQRegKey& key) {
  return RegOpenKeyExW(name.root, name.path.empty() ? nullptr : name.path.c_str(), 0, access,
                       key.ResetAndGetAddressOf());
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
    values.push_back(Value{CQWString(name.data(), nameSize), type, data.substr(0, dataSize)});
    ++index;
    retries = 0;
  }
}

LONG ListSubkeys(HKEY key, std::vector<CQWString>& names) {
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

LONG ReadValue(HKEY key, const CQWString& name, Value& value) {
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

CQWString ErrorText(LONG error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kNotFound;
  if (error == kErrorTreeTooDeep) return _T("The key tree is nested deeper than the registry allows (512 levels).");
  WCHAR buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, buffer, 512, nullptr);
  CQWString text(buffer, length);
  while (!text.empty() && (text.back() == _T('\n') || text.back() == _T('\r') || text.back() == _T(' ')))
    text.pop_back();
  if (text.empty()) {
    WCHAR number[32];
    _snwprintf(number, 32, _T("Error %d."), static_cast<int>(error));
    text = number;
  }
  return text;
}

bool Confirm(bool force, const CQWString& question, const WCHAR* forceSwitch) {
  if (force) return true;
  switch (Ask(question)) {
    case Answer::Yes:
      return true;
    case Answer::No:
      Print(kCancelled);
      return false;
    case Answer::NotATerminal:
    default:
      PrintError(CQWString(_T("ERROR: Confirmation needs a terminal on standard input; use ")) + forceSwitch +
                 _T(" to answer Yes."));
      return false;
  }
}

}  // namespace qreg
