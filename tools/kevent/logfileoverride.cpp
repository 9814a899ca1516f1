#include "logfileoverride.h"

#include <iterator>
#include <utility>

#include "console.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qlogconfig.h"
#include "qlib/qutilitylib/qregistry.h"

namespace kevent {

namespace {

// The logging configuration's key below HKEY_CURRENT_USER, one component at a time.
const LPCWSTR kConfigPath[] = {_T("Software"), _T("Quorin"), _T("Logging"), CQLogConfig::kDefaultApplicationName};

const WCHAR kFileValue[] = _T("File");
const WCHAR kFileLevelValue[] = _T("FileLogLevel");
// The file records every level.
constexpr DWORD kFileLevel = 5;

// The path of the first nParts components.
CQWString ConfigKey(size_t nParts = std::size(kConfigPath)) {
  CQWString strKey;
  for (size_t i = 0; i < nParts; ++i) strKey += (i ? CQWString(_T("\\")) : CQWString()) + kConfigPath[i];
  return strKey;
}

bool KeyExists(const CQWString& strPath) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, strPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  RegCloseKey(hKey);
  return true;
}

}  // namespace

CLogFileOverride::CLogFileOverride(const CQWString& strFile) {
  if (strFile.empty()) return;
  for (size_t nParts = 1; nParts <= std::size(kConfigPath) && m_strCreatedKey.empty(); ++nParts) {
    if (!KeyExists(ConfigKey(nParts))) m_strCreatedKey = ConfigKey(nParts);
  }
  HKEY hRaw = nullptr;
  const LONG nCreated = RegCreateKeyExW(HKEY_CURRENT_USER, ConfigKey().c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                        nullptr, &hRaw, nullptr);
  if (nCreated != ERROR_SUCCESS) Check(HRESULT_FROM_WIN32(nCreated), _T("opening the logging configuration"));
  const CQRegKey key(hRaw);
  for (const LPCWSTR pszName : {kFileValue, kFileLevelValue}) {
    SSaved saved{pszName, false, REG_NONE, {}};
    DWORD cbData = 0;
    if (RegQueryValueExW(key.Get(), pszName, nullptr, &saved.dwType, nullptr, &cbData) == ERROR_SUCCESS) {
      saved.data.resize(cbData);
      saved.bPresent = RegQueryValueExW(key.Get(), pszName, nullptr, &saved.dwType, saved.data.data(), &cbData) ==
                       ERROR_SUCCESS;
      saved.data.resize(cbData);
    }
    m_saved.push_back(std::move(saved));
  }
  const DWORD cbFile = static_cast<DWORD>((strFile.size() + 1) * sizeof(WCHAR));
  LONG nWritten =
      RegSetValueExW(key.Get(), kFileValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(strFile.c_str()), cbFile);
  if (nWritten == ERROR_SUCCESS) {
    nWritten = RegSetValueExW(key.Get(), kFileLevelValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kFileLevel),
                              sizeof kFileLevel);
  }
  if (nWritten != ERROR_SUCCESS) Check(HRESULT_FROM_WIN32(nWritten), _T("writing the logging configuration"));
}

CLogFileOverride::~CLogFileOverride() {
  if (!m_strCreatedKey.empty()) {
    RegDeleteTreeW(HKEY_CURRENT_USER, m_strCreatedKey.c_str());
    return;
  }
  if (m_saved.empty()) return;
  HKEY hRaw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ConfigKey().c_str(), 0, KEY_WRITE, &hRaw) != ERROR_SUCCESS) return;
  const CQRegKey key(hRaw);
  for (const SSaved& saved : m_saved) {
    if (saved.bPresent) {
      RegSetValueExW(key.Get(), saved.pszName, 0, saved.dwType, saved.data.data(),
                     static_cast<DWORD>(saved.data.size()));
    } else {
      RegDeleteValueW(key.Get(), saved.pszName);
    }
  }
}

}  // namespace kevent
