// RegisterTypeLib and UnRegisterTypeLib: the TypeLib and Interface keys of HKEY_CLASSES_ROOT.
// This platform registers one file for both system kinds ("win32" and "win64"), and removes both.
#include <string>

#include "qcompat/base/wcs.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/typelib.h"
#include "qcompat/com/internal/typelibkeys.h"
#include "qcompat/registry/internal/keyholder.h"

namespace qcompat::typelib {

namespace {

using registry::KeyHolder;

// The universal marshaler's class, which the platform names for automation interfaces.
constexpr char16_t kProxyStubClsid[] = u"{00020424-0000-0000-C000-000000000046}";

class Bstr {
 public:
  Bstr() = default;
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR* Out() { return &text_; }
  std::u16string Str() const { return text_ ? std::u16string(text_, SysStringLen(text_)) : std::u16string(); }

 private:
  BSTR text_ = nullptr;
};

bool CreateKey(HKEY parent, const std::u16string& path, KeyHolder* key) {
  return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key->out(), nullptr) == ERROR_SUCCESS;
}

bool SetString(HKEY key, const WCHAR* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// Writes `path` under parent with its default value set (and one named value when given).
bool WriteKey(HKEY parent, const std::u16string& path, const std::u16string& value, const WCHAR* name = nullptr,
              const std::u16string& named = {}) {
  KeyHolder key;
  return CreateKey(parent, path, &key) && SetString(key.get(), nullptr, value) &&
         (!name || SetString(key.get(), name, named));
}

// The interfaces of a library that get Interface keys: dispinterfaces, and interfaces marked
// dual or oleautomation. Calls visit(IID, name) for each.
template <class Visit>
void ForEachAutomationInterface(ITypeLib* lib, Visit visit) {
  const UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    TYPEKIND kind;
    if (FAILED(lib->GetTypeInfoType(i, &kind)) || (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)) continue;
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      const bool automation =
          kind == TKIND_DISPATCH || (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0;
      if (automation) {
        Bstr name;
        lib->GetDocumentation(static_cast<INT>(i), name.Out(), nullptr, nullptr, nullptr);
        visit(attr->guid, name.Str());
      }
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
}

std::u16string Decimal(unsigned value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

bool HasSubkeysBesides(HKEY key, std::initializer_list<const char16_t*> ignored) {
  for (const std::u16string& name : SubkeyNames(key)) {
    bool skip = false;
    for (const char16_t* other : ignored) skip |= _wcsicmp(name.c_str(), other) == 0;
    if (!skip) return true;
  }
  return false;
}

}  // namespace

}  // namespace qcompat::typelib

using namespace qcompat::typelib;

STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (!ptlib || !szFullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  const TLIBATTR lib = *attr;
  ptlib->ReleaseTLibAttr(attr);
  Bstr name, doc;
  ptlib->GetDocumentation(-1, name.Out(), doc.Out(), nullptr, nullptr);

  const std::u16string libid = GuidText(lib.guid);
  const std::u16string version = VersionName(lib.wMajorVerNum, lib.wMinorVerNum);
  KeyHolder versionKey;
  if (!CreateKey(HKEY_CLASSES_ROOT, TypeLibKeyPath(lib.guid) + u"\\" + version, &versionKey) ||
      !SetString(versionKey.get(), nullptr, doc.Str().empty() ? name.Str() : doc.Str()))
    return TYPE_E_REGISTRYACCESS;
  const std::u16string locale = Hex(lib.lcid);
  const std::u16string path = szFullPath;
  if (!WriteKey(versionKey.get(), locale + u"\\win32", path) || !WriteKey(versionKey.get(), locale + u"\\win64", path) ||
      !WriteKey(versionKey.get(), u"FLAGS", Decimal(lib.wLibFlags)) ||
      !WriteKey(versionKey.get(), u"HELPDIR", szHelpDir ? std::u16string(szHelpDir) : std::u16string()))
    return TYPE_E_REGISTRYACCESS;

  bool ok = true;
  ForEachAutomationInterface(ptlib, [&](REFGUID iid, const std::u16string& interfaceName) {
    const std::u16string key = u"Interface\\" + GuidText(iid);
    KeyHolder interfaceKey;
    ok = ok && CreateKey(HKEY_CLASSES_ROOT, key, &interfaceKey) && SetString(interfaceKey.get(), nullptr, interfaceName) &&
         WriteKey(interfaceKey.get(), u"ProxyStubClsid", kProxyStubClsid) &&
         WriteKey(interfaceKey.get(), u"ProxyStubClsid32", kProxyStubClsid) &&
         WriteKey(interfaceKey.get(), u"TypeLib", libid, u"Version", version);
  });
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND /*syskind*/) {
  const std::u16string libPath = TypeLibKeyPath(libID);
  const std::u16string versionPath = libPath + u"\\" + VersionName(wVerMajor, wVerMinor);
  KeyHolder versionKey;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, versionPath.c_str(), 0, KEY_ALL_ACCESS, versionKey.out()) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  const std::u16string locale = Hex(lcid);
  std::u16string file;
  {
    KeyHolder localeKey;
    if (RegOpenKeyExW(versionKey.get(), locale.c_str(), 0, KEY_ALL_ACCESS, localeKey.out()) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;
    for (const char16_t* kind : {u"win64", u"win32"})
      if (file.empty()) file = ReadString(localeKey.get(), kind, nullptr).value_or(std::u16string());
  }

  // The interfaces are known from the library itself; an Interface key that another library
  // has taken over since stays.
  ITypeLib* lib = nullptr;
  if (!file.empty() && SUCCEEDED(LoadTypeLib(file.c_str(), &lib))) {
    const std::u16string libid = GuidText(libID);
    ForEachAutomationInterface(lib, [&](REFGUID iid, const std::u16string&) {
      const std::u16string key = u"Interface\\" + GuidText(iid);
      const auto owner = ReadString(HKEY_CLASSES_ROOT, (key + u"\\TypeLib").c_str(), nullptr);
      if (owner && _wcsicmp(owner->c_str(), libid.c_str()) == 0) RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    });
    lib->Release();
  }

  {
    KeyHolder localeKey;
    if (RegOpenKeyExW(versionKey.get(), locale.c_str(), 0, KEY_ALL_ACCESS, localeKey.out()) == ERROR_SUCCESS) {
      RegDeleteTreeW(localeKey.get(), u"win32");
      RegDeleteTreeW(localeKey.get(), u"win64");
      const bool empty = SubkeyNames(localeKey.get()).empty();
      if (empty && RegDeleteTreeW(versionKey.get(), locale.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
  }
  // A version with no locale left is gone entirely, its FLAGS and HELPDIR with it.
  if (!HasSubkeysBesides(versionKey.get(), {u"FLAGS", u"HELPDIR"})) {
    if (RegDeleteTreeW(HKEY_CLASSES_ROOT, versionPath.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    bool libEmpty = false;
    {
      KeyHolder libKey;
      if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libPath.c_str(), 0, KEY_READ, libKey.out()) == ERROR_SUCCESS)
        libEmpty = SubkeyNames(libKey.get()).empty();
    }
    if (libEmpty) RegDeleteKeyW(HKEY_CLASSES_ROOT, libPath.c_str());
  }
  return S_OK;
}
