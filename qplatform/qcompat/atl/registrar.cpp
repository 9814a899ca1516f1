// CRegObject: replacements, reading the script from a module resource, and the debugger-output
// report of a failed run.
#include "qcompat/atl/atlregistrar.h"

#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "qcompat/atl/internal/rgsscript.h"
#include "qcompat/atl/atlplatform.h"
#include "qcompat/com/com.h"
#include "qcompat/kernel/kernel.h"

namespace ATL {

struct CRegObject::Data {
  std::vector<std::pair<_AtlString, _AtlString>> replacements;
};

namespace {

_AtlString Origin(LPCOLESTR szID, LPCOLESTR szType) {
  auto part = [](LPCOLESTR s) {
    return IS_INTRESOURCE(s) ? _AtlPlatformFromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(s))) : _AtlString(s);
  };
  return OLESTR("resource ") + part(szType) + OLESTR(" ") + part(szID);
}

void Report(LPCOLESTR origin, const qcompat::rgs::Error& error) {
  std::string line = "Registrar: " + _AtlPlatformToUtf8(origin ? origin : OLESTR("script"));
  if (error.line > 0) line += ", line " + std::to_string(error.line);
  line += ": " + error.message + "\n";
  OutputDebugStringW(_AtlPlatformFromUtf8(line).c_str());
}

// Resource bytes as text: UTF-16 when it starts with its byte-order mark, else UTF-8 (a leading
// mark skipped). Trailing NULs, which resource compilers may add, are dropped.
_AtlString ResourceText(const BYTE* data, DWORD size) {
  _AtlString text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    for (DWORD i = 2; i + 1 < size; i += 2) text += static_cast<OLECHAR>(data[i] | (data[i + 1] << 8));
  } else {
    DWORD start = (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
    text = _AtlPlatformFromUtf8(std::string_view(reinterpret_cast<const char*>(data) + start, size - start));
  }
  while (!text.empty() && text.back() == _T('\0')) text.pop_back();
  return text;
}

}  // namespace

CRegObject::CRegObject() noexcept : m_pData(new (std::nothrow) Data) {}

CRegObject::~CRegObject() noexcept { delete m_pData; }

STDMETHODIMP CRegObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppvObject = static_cast<IUnknown*>(this);
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CRegObject::AddReplacement(LPCOLESTR lpszKey, LPCOLESTR lpszItem) {
  if (!m_pData) return E_OUTOFMEMORY;
  if (!lpszKey || !*lpszKey || !lpszItem) return E_INVALIDARG;
  try {
    for (auto& pair : m_pData->replacements) {
      if (_wcsicmp(pair.first.c_str(), lpszKey) == 0) {
        pair.second = lpszItem;
        return S_OK;
      }
    }
    m_pData->replacements.emplace_back(lpszKey, lpszItem);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CRegObject::ClearReplacements() {
  if (m_pData) m_pData->replacements.clear();
  return S_OK;
}

HRESULT CRegObject::RunText(LPCOLESTR text, BOOL bRegister, LPCOLESTR origin) {
  if (!m_pData) return E_OUTOFMEMORY;
  if (!text) return E_INVALIDARG;
  try {
    qcompat::rgs::Error error;
    _AtlString replaced;
    qcompat::rgs::Script script;
    if (!qcompat::rgs::Replace(text, m_pData->replacements, replaced, error) ||
        !qcompat::rgs::Parse(replaced, script, error)) {
      Report(origin, error);
      return DISP_E_EXCEPTION;
    }
    const HRESULT hr = qcompat::rgs::Run(script, bRegister != FALSE, error);
    if (FAILED(hr)) Report(origin, error);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRegObject::StringRegister(LPCOLESTR bstrData) { return RunText(bstrData, TRUE, nullptr); }

HRESULT CRegObject::StringUnregister(LPCOLESTR bstrData) { return RunText(bstrData, FALSE, nullptr); }

HRESULT CRegObject::ModuleResourceRun(HINSTANCE hInst, LPCOLESTR szID, LPCOLESTR szType, BOOL bRegister) {
  if (!szID || !szType) return E_INVALIDARG;
  const HRSRC info = FindResourceW(hInst, szID, szType);
  if (!info) return HRESULT_FROM_WIN32(GetLastError());
  const HGLOBAL loaded = LoadResource(hInst, info);
  if (!loaded) return HRESULT_FROM_WIN32(GetLastError());
  const auto* data = static_cast<const BYTE*>(LockResource(loaded));
  const DWORD size = SizeofResource(hInst, info);
  try {
    const _AtlString text = ResourceText(data, size);
    const _AtlString origin = Origin(szID, szType);
    return RunText(text.c_str(), bRegister, origin.c_str());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRegObject::RunFileResource(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType, BOOL bRegister) {
  if (!bstrFileName) return E_INVALIDARG;
  // A module registering itself is loaded already; another one is loaded for the run only.
  HMODULE module = GetModuleHandleW(bstrFileName);
  bool loadedHere = false;
  if (!module) {
    module = LoadLibraryExW(bstrFileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    loadedHere = true;
  }
  const HRESULT hr = ModuleResourceRun(module, szID, szType, bRegister);
  if (loadedHere) FreeLibrary(module);
  return hr;
}

HRESULT CRegObject::ResourceRegisterSz(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType) {
  return RunFileResource(bstrFileName, szID, szType, TRUE);
}

HRESULT CRegObject::ResourceUnregisterSz(LPCOLESTR bstrFileName, LPCOLESTR szID, LPCOLESTR szType) {
  return RunFileResource(bstrFileName, szID, szType, FALSE);
}

HRESULT CRegObject::ResourceRegister(LPCOLESTR bstrFileName, UINT nID, LPCOLESTR szType) {
  return RunFileResource(bstrFileName, MAKEINTRESOURCEW(nID), szType, TRUE);
}

HRESULT CRegObject::ResourceUnregister(LPCOLESTR bstrFileName, UINT nID, LPCOLESTR szType) {
  return RunFileResource(bstrFileName, MAKEINTRESOURCEW(nID), szType, FALSE);
}

}  // namespace ATL
