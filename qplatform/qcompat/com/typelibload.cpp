// LoadTypeLib and its registry-driven forms: the bytes of a library come from a .tlb file or from
// a module's TYPELIB resource, and are parsed into a TypeLibObject.
#include <cstring>
#include <new>

#include "qcompat/base/text.h"
#include "qcompat/base/wcs.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/resource.h"
#include "qcompat/com/internal/typelibkeys.h"
#include "qcompat/com/internal/typelibobject.h"
#include "qcompat/fs/fs.h"
#include "qcompat/kernel/library.h"
#include "qcompat/kernel/security.h"
#include "qcompat/registry/internal/keyholder.h"

namespace qcompat::typelib {

namespace {

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

class ModuleHandle {
 public:
  explicit ModuleHandle(HMODULE module) : module_(module) {}
  ~ModuleHandle() {
    if (module_) FreeLibrary(module_);
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const WCHAR* path, std::vector<unsigned char>* bytes) {
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) return false;
  bytes->resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes->data() + done, static_cast<DWORD>(bytes->size() - done), &got, nullptr))
      return false;
    if (got == 0) break;
    done += got;
  }
  bytes->resize(done);
  return true;
}

// The bytes of resource TYPELIB `index` of a module.
HRESULT ReadModuleResource(const WCHAR* path, WORD index, std::vector<unsigned char>* bytes) {
  // Read as data: the module's DllMain is not run for this.
  HMODULE loaded = LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!loaded) return TYPE_E_CANTLOADLIBRARY;
  ModuleHandle module(loaded);
  HRSRC found = FindResourceW(module.Get(), MAKEINTRESOURCEW(index), u"TYPELIB");
  if (!found) return TYPE_E_CANTLOADLIBRARY;
  const DWORD size = SizeofResource(module.Get(), found);
  const void* data = LockResource(LoadResource(module.Get(), found));
  if (!data) return TYPE_E_CANTLOADLIBRARY;
  // A copy: the module may be unloaded while the library lives.
  const auto* first = static_cast<const unsigned char*>(data);
  bytes->assign(first, first + size);
  return S_OK;
}

HRESULT Parse(const std::vector<unsigned char>& bytes, const WCHAR* path, ITypeLib** pptlib) {
  if (bytes.size() < 6 || std::memcmp(bytes.data(), tlb::kMagic, 4) != 0) return TYPE_E_INVDATAREAD;
  const unsigned version = bytes[4] | (bytes[5] << 8);
  if (version != tlb::kFormatVersion) return TYPE_E_UNSUPFORMAT;
  tlb::Library library;
  std::string why;
  if (!tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &library, &why)) return TYPE_E_INVDATAREAD;
  auto* object = new (std::nothrow) TypeLibObject(std::move(library), path);
  if (!object) return E_OUTOFMEMORY;
  *pptlib = object;
  return S_OK;
}

bool IsStdoleName(const WCHAR* path) {
  const WCHAR* name = path;
  for (const WCHAR* at = path; *at; ++at)
    if (*at == u'\\' || *at == u'/') name = at + 1;
  return _wcsicmp(name, u"stdole2.tlb") == 0 || _wcsicmp(name, u"stdole32.tlb") == 0;
}

// "module\N": the module and resource N, when the path ends that way.
bool SplitResourceIndex(const std::u16string& path, std::u16string* module, WORD* index) {
  const std::size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos || cut + 1 >= path.size() || path.size() - cut - 1 > 5) return false;
  DWORD value = 0;
  for (std::size_t i = cut + 1; i < path.size(); ++i) {
    if (path[i] < u'0' || path[i] > u'9') return false;
    value = value * 10 + static_cast<DWORD>(path[i] - u'0');
  }
  if (value == 0 || value > 0xFFFF) return false;
  *module = path.substr(0, cut);
  *index = static_cast<WORD>(value);
  return true;
}

HRESULT Load(const WCHAR* szFile, ITypeLib** pptlib) {
  std::vector<unsigned char> bytes;
  std::u16string module = szFile;
  WORD index = 1;
  if (!ReadWholeFile(szFile, &bytes)) {
    if (!SplitResourceIndex(szFile, &module, &index) || !ReadWholeFile(module.c_str(), &bytes)) {
      if (IsStdoleName(szFile)) {
        *pptlib = BuiltinStdole();
        return S_OK;
      }
      return TYPE_E_CANTLOADLIBRARY;
    }
  }
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kElfMagic, 4) == 0) {
    const HRESULT hr = ReadModuleResource(module.c_str(), index, &bytes);
    if (FAILED(hr)) return hr;
  } else if (bytes.size() < 4 || std::memcmp(bytes.data(), tlb::kMagic, 4) != 0) {
    return TYPE_E_CANTLOADLIBRARY;  // neither a library nor a module
  }
  // A resource's library lives beside its module: imports are looked for there.
  return Parse(bytes, module.c_str(), pptlib);
}

// The registered path of a library: the best version, then locale, then system kind.
HRESULT RegisteredPath(REFGUID guid, WORD wMaj, WORD wMin, LCID lcid, std::u16string* path) {
  registry::KeyHolder lib;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, TypeLibKeyPath(guid).c_str(), 0, KEY_READ, lib.out()) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  std::u16string best;
  DWORD bestMinor = 0;
  for (const std::u16string& name : SubkeyNames(lib.get())) {
    const std::size_t dot = name.find(u'.');
    if (dot == std::u16string::npos || dot == 0 || dot + 1 >= name.size()) continue;
    DWORD major = 0, minor = 0;
    bool ok = dot <= 4 && name.size() - dot - 1 <= 4;
    auto digit = [&](WCHAR c, DWORD* into) {
      const int v = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                   : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (v < 0) ok = false;
      else *into = *into * 16 + static_cast<DWORD>(v);
    };
    for (std::size_t i = 0; ok && i < dot; ++i) digit(name[i], &major);
    for (std::size_t i = dot + 1; ok && i < name.size(); ++i) digit(name[i], &minor);
    if (!ok || major != wMaj || minor < wMin) continue;
    if (best.empty() || minor > bestMinor) {
      best = name;
      bestMinor = minor;
    }
  }
  if (best.empty()) return TYPE_E_LIBNOTREGISTERED;
  registry::KeyHolder version;
  if (RegOpenKeyExW(lib.get(), best.c_str(), 0, KEY_READ, version.out()) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  const DWORD primary = PRIMARYLANGID(static_cast<WORD>(lcid));
  for (const DWORD locale : {static_cast<DWORD>(lcid), primary, static_cast<DWORD>(0)}) {
    for (const char16_t* kind : {u"win64", u"win32"}) {
      const std::u16string sub = Hex(locale) + u"\\" + kind;
      if (auto value = ReadString(version.get(), sub.c_str(), nullptr); value && !value->empty()) {
        *path = *value;
        return S_OK;
      }
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

}  // namespace qcompat::typelib

using namespace qcompat::typelib;

STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) { return LoadTypeLibEx(szFile, REGKIND_NONE, pptlib); }

STDAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  if (!szFile) return E_INVALIDARG;
  if (!*szFile) return TYPE_E_CANTLOADLIBRARY;
  ITypeLib* lib = nullptr;
  HRESULT hr = Load(szFile, &lib);
  if (FAILED(hr)) return hr;
  if (regkind == REGKIND_REGISTER) {
    // Registered under its full path, so that it is found from any working directory.
    std::u16string full(MAX_PATH, u'\0');
    DWORD length = GetFullPathNameW(szFile, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.resize(length);
      length = GetFullPathNameW(szFile, static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    hr = RegisterTypeLib(lib, full.empty() ? szFile : full.c_str(), nullptr);
    if (FAILED(hr)) {
      lib->Release();
      return hr;
    }
  }
  *pptlib = lib;
  return S_OK;
}

STDAPI QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName) {
  if (!lpbstrPathName) return E_INVALIDARG;
  *lpbstrPathName = nullptr;
  std::u16string path;
  const HRESULT hr = RegisteredPath(guid, wMaj, wMin, lcid, &path);
  if (FAILED(hr)) return hr;
  *lpbstrPathName = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
}

STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  std::u16string path;
  const HRESULT hr = RegisteredPath(rguid, wVerMajor, wVerMinor, lcid, &path);
  if (hr == TYPE_E_LIBNOTREGISTERED && IsStdoleLibid(rguid) && wVerMajor == 2) {
    *pptlib = BuiltinStdole();  // the system's own library is always there
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  return LoadTypeLib(path.c_str(), pptlib);
}
