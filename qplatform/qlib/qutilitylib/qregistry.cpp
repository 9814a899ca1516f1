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
  CQWStringView name;
  HKEY hKey;
};

// Compared exactly and in this order; no short forms.
const SRootName kRoots[] = {
    {_T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},   {_T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
    {_T("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG}, {_T("HKEY_USERS"), HKEY_USERS},
    {_T("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
};

HKEY RootKey(CQWStringView name) {
  for (const SRootName& root : kRoots) {
    if (name == root.name) return root.hKey;
  }
  return nullptr;
}

// A path cut into its predefined root and the rest: the components after the root joined by
// single backslashes, so that one call of the platform walks them all (empty when the path is
// only a root).
struct SKeyPath {
  HKEY hRoot = nullptr;
  CQWString strSubKey;
};

const WCHAR kOpenMethod[] = _T("CQRegistry::RegOpenRegKey");

// The non-empty components between backslashes, the first naming the root. An unknown root, or
// no component at all, raises 1010; the refusal is RegOpenRegKey's, whichever read asked.
SKeyPath ParseKeyPath(LPCWSTR pszKeyPath) {
  SKeyPath path;
  const CQWStringView text = pszKeyPath ? CQWStringView(pszKeyPath) : CQWStringView();
  path.strSubKey.reserve(text.size());
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(_T('\\'), start);
    if (end == CQWStringView::npos) end = text.size();
    if (end > start) {
      const CQWStringView component = text.substr(start, end - start);
      if (!path.hRoot) {
        path.hRoot = RootKey(component);
        if (!path.hRoot) break;
      } else {
        if (!path.strSubKey.empty()) path.strSubKey += _T('\\');
        path.strSubKey += component;
      }
    }
    start = end + 1;
  }
  if (!path.hRoot) {
    throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__,
                      kOpenMethod);
  }
  return path;
}

CQWString Text(LPCWSTR psz) { return psz ? CQWString(psz) : CQWString(); }

bool IsText(DWORD dwType) { return dwType == REG_SZ || dwType == REG_EXPAND_SZ; }

// Characters of GetStringValue's first read, on the stack.
constexpr size_t kFirstReadChars = 256;

// Reads a text value into pszBuffer (cchCapacity characters) and takes it up to its first NUL. True when the read answered: strText is then the text, or empty for a missing
// value, another type, or a text of odd byte length or whose last character is not NUL. False
// when the buffer was too small for a text of cbNeeded bytes.
bool ReadText(HKEY hKey, LPCWSTR pszValueName, LPWSTR pszBuffer, size_t cchCapacity, CQWString& strText,
              DWORD& cbNeeded) {
  strText.clear();
  cbNeeded = 0;
  DWORD dwType = REG_NONE;
  DWORD cbRead = static_cast<DWORD>(cchCapacity * sizeof(WCHAR));
  const LONG lError =
      RegQueryValueExW(hKey, pszValueName, nullptr, &dwType, reinterpret_cast<LPBYTE>(pszBuffer), &cbRead);
  if (lError == ERROR_MORE_DATA && IsText(dwType) && cbRead > cchCapacity * sizeof(WCHAR)) {
    cbNeeded = cbRead;
    return false;
  }
  if (lError != ERROR_SUCCESS || !IsText(dwType) || cbRead % sizeof(WCHAR) != 0) return true;
  // The value may have changed since its size was asked: trust only what this read wrote, and
  // only a text that ends with its NUL.
  const size_t cchRead = cbRead / sizeof(WCHAR);
  if (cchRead == 0 || cchRead > cchCapacity || pszBuffer[cchRead - 1] != _T('\0')) return true;
  strText.assign(pszBuffer);
  return true;
}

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
  return QGuard(kOpenMethod, QSOURCEFILE, __LINE__, [&] {
    const SKeyPath path = ParseKeyPath(pszKeyPath);
    if (path.strSubKey.empty()) return CQRegKey(path.hRoot);
    // The whole rest of the path in one call: one look at the registry instead of one per
    // component. The keys on the way are passed through, never held, so their rights are moot.
    const REGSAM samDesired = bWrite ? KEY_READ | KEY_WRITE : KEY_READ;
    HKEY hKey = nullptr;
    const LONG lError =
        bCreate ? RegCreateKeyExW(path.hRoot, path.strSubKey.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, samDesired, nullptr, &hKey, nullptr)
                : RegOpenKeyExW(path.hRoot, path.strSubKey.c_str(), 0, samDesired, &hKey);
    if (lError != ERROR_SUCCESS) {
      if (bThrowOnFailure || bCreate) {
        ThrowRegistryError(lError, QERR_REGISTRY_OPEN_KEY_TEXT, QERR_REGISTRY_OPEN_KEY,
                           Text(pszKeyPath), __LINE__, kOpenMethod);
      }
      return CQRegKey();
    }
    return CQRegKey(hKey);
  });
}

CQWString CQRegistry::GetStringValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName) {
  static const WCHAR kMethod[] = _T("CQRegistry::GetStringValue");
  return QDefaultGuard(kMethod, QSOURCEFILE, __LINE__, CQWString(), [&] {
    return QGuard(kMethod, QSOURCEFILE, __LINE__, [&]() -> CQWString {
      const CQRegKey key = RegOpenRegKey(pszKeyPath, false, false, false);
      if (!key) return CQWString();
      // Most texts fit the first buffer and take one read; a longer one is read again into a
      // buffer of the size the first read reported.
      WCHAR szFirst[kFirstReadChars];
      CQWString strText;
      DWORD cbNeeded = 0;
      if (ReadText(key.Get(), pszValueName, szFirst, kFirstReadChars, strText, cbNeeded)) return strText;
      std::vector<WCHAR> buffer(cbNeeded / sizeof(WCHAR));
      ReadText(key.Get(), pszValueName, buffer.data(), buffer.size(), strText, cbNeeded);
      return strText;
    });
  });
}

DWORD CQRegistry::GetDWORDValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwDefault) {
  return QGuard(_T("CQRegistry::GetDWORDValue"), QSOURCEFILE, __LINE__, [&] {
    const SKeyPath path = QGuard(kOpenMethod, QSOURCEFILE, __LINE__, [&] { return ParseKeyPath(pszKeyPath); });
    DWORD dwValue = 0;
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(dwValue);
    // The key opened, read and closed by the platform in one call, one look at the registry.
    // It takes any type as stored (strings unexpanded) and so answers for all but a REG_DWORD of
    // another size than four bytes, which it refuses.
    LONG lError = RegGetValueW(path.hRoot, path.strSubKey.c_str(), pszValueName, RRF_RT_ANY | RRF_NOEXPAND, &dwType,
                               &dwValue, &cbData);
    if (lError == ERROR_DATATYPE_MISMATCH) {
      const CQRegKey key = RegOpenRegKey(pszKeyPath, false, false, false);
      if (!key) return dwDefault;
      dwValue = 0;
      cbData = sizeof(dwValue);
      lError = RegQueryValueExW(key.Get(), pszValueName, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwValue),
                                &cbData);
    }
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
