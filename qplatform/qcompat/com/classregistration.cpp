// Reading class registrations from HKEY_CLASSES_ROOT.
#include "qcompat/com/internal/classregistration.h"

#include <vector>

#include "qcompat/base/lasterror.h"
#include "qcompat/com/guidstring.h"
#include "qcompat/kernel/environment.h"
#include "qcompat/registry/internal/keyholder.h"
#include "qcompat/registry/registry.h"

namespace qcompat::com {
namespace {

LONG Expand(std::u16string& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return static_cast<LONG>(GetLastError());
  std::u16string expanded(needed, u'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return static_cast<LONG>(GetLastError());
  expanded.resize(written - 1);
  text = std::move(expanded);
  return ERROR_SUCCESS;
}

}  // namespace

LONG ReadClassesText(const std::u16string& subkey, LPCWSTR valueName, std::u16string& out) {
  out.clear();
  registry::KeyHolder key;
  if (const LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_QUERY_VALUE, key.out())) {
    return error;
  }
  std::vector<BYTE> data(128);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LONG error = RegQueryValueExW(key.get(), valueName, nullptr, &type, data.data(), &size);
    if (error == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    if (error) return error;
    data.resize(size);
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  out.assign(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
  // Stored text may or may not carry its NUL.
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return type == REG_EXPAND_SZ ? Expand(out) : ERROR_SUCCESS;
}

std::u16string ClassKey(REFCLSID clsid, std::u16string_view below) {
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  std::u16string key = u"CLSID\\";
  key += text;
  key += below;
  return key;
}

HRESULT ReadInprocRegistration(REFCLSID clsid, InprocRegistration& out) {
  const std::u16string key = ClassKey(clsid, u"\\InprocServer32");
  if (ReadClassesText(key, nullptr, out.module) != ERROR_SUCCESS || out.module.empty()) return REGDB_E_CLASSNOTREG;
  ReadClassesText(key, u"ThreadingModel", out.threadingModel);  // optional
  return S_OK;
}

}  // namespace qcompat::com
