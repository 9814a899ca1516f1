#include "qlib/qutilitylib/qregistry.h"

#include <limits>
#include <vector>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qregistry")

namespace {

const WCHAR kRegistryKeyValue[] = _T("Registry key");

struct SRootName {
  LPCWSTR pszName;
  HKEY hKey;
};

// Compared exactly and in this order; no short forms.
const SRootName kRoots[] = {
    {_T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},   {_T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
    {_T("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG}, {_T("HKEY_USERS"), HKEY_USERS},
    {_T("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
};

HKEY RootKey(const CQWString& strName) {
  for (const SRootName& root : kRoots) {
    if (strName == root.pszName) return root.hKey;
  }
  return nullptr;
}

// The non-empty components between backslashes.
std::vector<CQWString> SplitKeyPath(LPCWSTR pszKeyPath) {
  std::vector<CQWString> components;
  const CQWStringView path = pszKeyPath ? CQWStringView(pszKeyPath) : CQWStringView();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(_T('\\'), start);
    if (end == CQWStringView::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

CQWString Text(LPCWSTR psz) { return psz ? CQWString(psz) : CQWString(); }

bool IsText(DWORD dwType) { return dwType == REG_SZ || dwType == REG_EXPAND_SZ; }

// A system failure followed by the registry's own entry, the named value on the latter.
[[noreturn]] void ThrowRegistryError(LONG lError, LPCWSTR pszDescription, int nCode,
                                     const CQWString& strKey, int nLine, LPCWSTR pszMethod) {
  CQException e = QSystemErrorException(static_cast<DWORD>(lError), QSOURCEFILE, nLine, pszMethod);
  e.AddEntry(pszDescription, nCode, QSOURCEFILE, nLine, pszMethod);
  e.AddValue(kRegistryKeyValue, strKey.c_str());
  throw e;
}

void Write(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwType, const BYTE* pData, DWORD cbData,
           LONG lRefused, int nLine, LPCWSTR pszMethod) {
  CQRegKey key = CQRegistry::RegOpenRegKey(pszKeyPath, false, true, true);
  const LONG lError = lRefused != ERROR_SUCCESS
                          ? lRefused
                          : RegSetValueExW(key.Get(), pszValueName, 0, dwType, pData, cbData);
  if (lError != ERROR_SUCCESS) {
    ThrowRegistryError(lError, QERR_REGISTRY_WRITE_VALUE_TEXT, QERR_REGISTRY_WRITE_VALUE,
                       Text(pszKeyPath) + _T("\\") + Text(pszValueName), nLine, pszMethod);
  }
}

}  // namespace

CQRegKey CQRegistry::RegOpenRegKey(LPCWSTR pszKeyPath, bool bThrowOnFailure, bool bWrite,
                                   bool bCreate) {
  static const WCHAR kMethod[] = _T("CQRegistry::RegOpenRegKey");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    const std::vector<CQWString> components = SplitKeyPath(pszKeyPath);
    const HKEY hRoot = components.empty() ? nullptr : RootKey(components.front());
    if (!hRoot) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__,
                        kMethod);
    }
    CQRegKey key(hRoot);
    for (size_t i = 1; i < components.size(); ++i) {
      const bool bLast = i + 1 == components.size();
      const REGSAM samDesired = bLast && bWrite ? KEY_READ | KEY_WRITE : KEY_READ;
      HKEY hNext = nullptr;
      const LONG lError =
          bCreate ? RegCreateKeyExW(key.Get(), components[i].c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, samDesired, nullptr, &hNext, nullptr)
                  : RegOpenKeyExW(key.Get(), components[i].c_str(), 0, samDesired, &hNext);
      if (lError != ERROR_SUCCESS) {
        if (bThrowOnFailure || bCreate) {
          ThrowRegistryError(lError, QERR_REGISTRY_OPEN_KEY_TEXT, QERR_REGISTRY_OPEN_KEY,
                             Text(pszKeyPath), __LINE__, kMethod);
        }
        return CQRegKey();  // the key reached last closes with its holder
      }
      key.Reset(hNext);  // the parent is no longer needed
    }
    return key;
  });
}

CQWString CQRegistry::GetStringValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName) {
  static const WCHAR kMethod[] = _T("CQRegistry::GetStringValue");
  return QDefaultGuard(kMethod, QSOURCEFILE, __LINE__, CQWString(), [&] {
    return QGuard(kMethod, QSOURCEFILE, __LINE__, [&]() -> CQWString {
      const CQRegKey key = RegOpenRegKey(pszKeyPath, false, false, false);
      if (!key) return CQWString();

      DWORD dwType = REG_NONE;
      DWORD cbSize = 0;
      size_t cchCapacity = 0;
      if (RegQueryValueExW(key.Get(), pszValueName, nullptr, &dwType, nullptr, &cbSize) ==
              ERROR_SUCCESS &&
          IsText(dwType)) {
        cchCapacity = cbSize / sizeof(WCHAR);
      }
      // One spare element so that the buffer has an address even for a capacity of 0, which
      // the size passed to the read does not include.
      std::vector<WCHAR> buffer(cchCapacity + 1, _T('\0'));
      DWORD cbRead = static_cast<DWORD>(cchCapacity * sizeof(WCHAR));
      if (RegQueryValueExW(key.Get(), pszValueName, nullptr, &dwType,
                           reinterpret_cast<LPBYTE>(buffer.data()), &cbRead) != ERROR_SUCCESS ||
          !IsText(dwType) || cbRead % sizeof(WCHAR) != 0) {
        return CQWString();
      }
      // The value may have changed since its size was asked: trust only what this read wrote,
      // and only a text that ends with its NUL.
      const size_t cchRead = cbRead / sizeof(WCHAR);
      if (cchRead > cchCapacity || (cchRead != 0 && buffer[cchRead - 1] != _T('\0'))) {
        return CQWString();
      }
      return CQWString(buffer.data());
    });
  });
}

DWORD CQRegistry::GetDWORDValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwDefault) {
  return QGuard(_T("CQRegistry::GetDWORDValue"), QSOURCEFILE, __LINE__, [&] {
    const CQRegKey key = RegOpenRegKey(pszKeyPath, false, false, false);
    if (!key) return dwDefault;
    DWORD dwValue = 0;
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(dwValue);
    const LONG lError = RegQueryValueExW(key.Get(), pszValueName, nullptr, &dwType,
                                         reinterpret_cast<LPBYTE>(&dwValue), &cbData);
    // A shorter REG_DWORD fills the low bytes of the zeroed buffer; a longer one fails the read.
    return lError == ERROR_SUCCESS && dwType == REG_DWORD ? dwValue : dwDefault;
  });
}

void CQRegistry::SetValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, LPCWSTR pszText) {
  static const WCHAR kMethod[] = _T("CQRegistry::SetValue");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    LONG lRefused = ERROR_SUCCESS;
    DWORD cbData = 0;
    if (!pszText) {
      lRefused = ERROR_INVALID_DATA;
    } else {
      const size_t cch = CQWStringView(pszText).size();
      if (cch >= std::numeric_limits<DWORD>::max() / sizeof(WCHAR)) {
        lRefused = ERROR_INVALID_PARAMETER;  // its size does not fit the value's byte count
      } else {
        cbData = static_cast<DWORD>((cch + 1) * sizeof(WCHAR));
      }
    }
    Write(pszKeyPath, pszValueName, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cbData,
          lRefused, __LINE__, kMethod);
  });
}

void CQRegistry::SetValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwValue) {
  static const WCHAR kMethod[] = _T("CQRegistry::SetValue");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    Write(pszKeyPath, pszValueName, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
          sizeof(dwValue), ERROR_SUCCESS, __LINE__, kMethod);
  });
}
