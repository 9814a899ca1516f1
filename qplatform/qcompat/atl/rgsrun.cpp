// The registration-script runner: writes a parsed script into the registry, or removes it again.
#include <string>

#include "qcompat/atl/internal/rgsscript.h"
#include "qcompat/registry/internal/keyholder.h"
#include "qcompat/registry/registry.h"

namespace qcompat::rgs {
namespace {

bool Absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

HRESULT Failed(LSTATUS status, const Key& key, const char* what, Error& error) {
  std::string name;
  for (OLECHAR c : key.name) name += (c < 0x80) ? static_cast<char>(c) : '?';
  error = {key.line, std::string(what) + " '" + name + "' failed with error " + std::to_string(status)};
  return HRESULT_FROM_WIN32(status);
}

LSTATUS SetValue(HKEY key, const OLECHAR* name, const Value& value) {
  return RegSetValueExW(key, name, 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
}

HRESULT RegisterKey(HKEY parent, const Key& key, Error& error) {
  if (key.flag == KeyFlag::Delete || key.flag == KeyFlag::ForceRemove) {
    // The key goes with its whole tree; a ForceRemove key is then written afresh below.
    const LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
    if (status != ERROR_SUCCESS && !Absent(status)) return Failed(status, key, "deleting key", error);
    if (key.flag == KeyFlag::Delete) return S_OK;
  }
  registry::KeyHolder handle;
  LSTATUS status = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, handle.out(), nullptr);
  if (status != ERROR_SUCCESS) return Failed(status, key, "creating key", error);
  if (key.hasDefault && (status = SetValue(handle.get(), nullptr, key.defaultValue)) != ERROR_SUCCESS) {
    return Failed(status, key, "setting the default value of key", error);
  }
  for (const NamedValue& v : key.values) {
    if ((status = SetValue(handle.get(), v.name.c_str(), v.value)) != ERROR_SUCCESS) {
      error.line = v.line;
      return Failed(status, key, "setting a value of key", error);
    }
  }
  for (const Key& sub : key.subkeys) {
    const HRESULT hr = RegisterKey(handle.get(), sub, error);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterKey(HKEY parent, const Key& key, Error& error) {
  // A Delete key is a registration step only.
  if (key.flag == KeyFlag::Delete) return S_OK;
  if (key.flag == KeyFlag::ForceRemove) {
    // The script owns the whole key: registration rebuilt it from nothing.
    const LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
    if (status != ERROR_SUCCESS && !Absent(status)) return Failed(status, key, "deleting key", error);
    return S_OK;
  }
  registry::KeyHolder handle;
  LSTATUS status = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, handle.out());
  if (Absent(status)) return S_OK;  // nothing left to remove
  if (status != ERROR_SUCCESS) return Failed(status, key, "opening key", error);
  for (const Key& sub : key.subkeys) {
    const HRESULT hr = UnregisterKey(handle.get(), sub, error);
    if (FAILED(hr)) return hr;
  }
  if (key.flag == KeyFlag::NoRemove) return S_OK;
  for (const NamedValue& v : key.values) {
    status = RegDeleteValueW(handle.get(), v.name.c_str());
    if (status != ERROR_SUCCESS && !Absent(status)) return Failed(status, key, "deleting a value of key", error);
  }
  if (key.hasDefault) {
    status = RegDeleteValueW(handle.get(), nullptr);
    if (status != ERROR_SUCCESS && !Absent(status)) return Failed(status, key, "deleting the default value of key", error);
  }
  // What another party put into the key keeps it.
  DWORD subkeys = 0, values = 0;
  status = RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return Failed(status, key, "reading key", error);
  handle.Close();
  if (subkeys != 0 || values != 0) return S_OK;
  status = RegDeleteKeyW(parent, key.name.c_str());
  if (status != ERROR_SUCCESS && !Absent(status)) return Failed(status, key, "deleting key", error);
  return S_OK;
}

}  // namespace

HRESULT Run(const Script& script, bool bRegister, Error& error) {
  for (const Root& root : script.roots) {
    for (const Key& key : root.keys) {
      const HRESULT hr = bRegister ? RegisterKey(root.hive, key, error) : UnregisterKey(root.hive, key, error);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace qcompat::rgs
