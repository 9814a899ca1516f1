// The out-of-line parts of the module: which module an address is in (through the platform seam),
// and type library registration.
#include "qcompat/atl/atlmodule.h"

#include <string>

#include "qcompat/atl/atlplatform.h"
#include "qcompat/com/com.h"

namespace ATL {

HINSTANCE AtlModuleInstanceOf(const void* address) noexcept { return _AtlPlatformModuleOf(address); }

namespace {

// The module's library and the path it was loaded from.
HRESULT LoadModuleTypeLib(HINSTANCE hInst, LPCOLESTR lpszIndex, _AtlString& path, ITypeLib** pptlib) {
  *pptlib = nullptr;
  WCHAR module[MAX_PATH];
  const DWORD length = GetModuleFileNameW(hInst, module, MAX_PATH);
  if (length == 0) return AtlHresultFromLastError();
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  path.assign(module, length);
  if (lpszIndex && *lpszIndex) path.append(OLESTR("\\")).append(lpszIndex);
  HRESULT hr = LoadTypeLib(path.c_str(), pptlib);
  if (SUCCEEDED(hr)) return hr;
  // The library beside the module: its path with the extension replaced by .tlb.
  _AtlString tlb(module, length);
  const size_t slash = tlb.find_last_of(OLESTR("/\\"));
  const size_t dot = tlb.rfind(_T('.'));
  if (dot != _AtlString::npos && (slash == _AtlString::npos || dot > slash)) tlb.erase(dot);
  tlb += OLESTR(".tlb");
  const HRESULT beside = LoadTypeLib(tlb.c_str(), pptlib);
  if (FAILED(beside)) return hr;
  path = tlb;
  return beside;
}

}  // namespace

HRESULT WINAPI AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) noexcept {
  try {
    _AtlString path;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadModuleTypeLib(hInstTypeLib, lpszIndex, path, &lib);
    if (FAILED(hr)) return hr;
    hr = _AtlRegisterTypeLib(lib, path.c_str(), nullptr);
    lib->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) noexcept {
  try {
    _AtlString path;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadModuleTypeLib(hInstTypeLib, lpszIndex, path, &lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
      lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace ATL
