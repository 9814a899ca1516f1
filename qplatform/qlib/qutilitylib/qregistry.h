// CQRegistry: path-addressed access to the registry. A key is named by one text whose first
// component is a root name ("HKEY_LOCAL_MACHINE\System\CurrentControlSet\..."); components are
// cut at backslashes only, empty ones skipped, so a forward slash is part of a key name.
//
// Contract: stateless, static operations, safe on any thread (each works only on handles it
// opened itself). Every value operation opens the key, does its one read or write and closes
// every handle before it returns, also when an exception leaves. Failures are CQExceptions
// (source file qplatform\qlib\qutilitylib\qregistry), except GetStringValue, which never raises.
#pragma once

#include "qcompat/base/base.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qwstring.h"

// Codes of the registry's error entries.
inline constexpr int QERR_REGISTRY_OPEN_KEY = 2004;
inline constexpr int QERR_REGISTRY_WRITE_VALUE = 2015;

#define QERR_REGISTRY_OPEN_KEY_TEXT _T("Failed to open registry key.")
#define QERR_REGISTRY_WRITE_VALUE_TEXT _T("Failed to write registry value.")

// Owns at most one open key and closes it when destroyed; empty means the key was not opened.
// It may hold a predefined root itself, which closes harmlessly. Movable, not copyable.
class CQRegKey {
 public:
  CQRegKey() noexcept = default;
  explicit CQRegKey(HKEY hKey) noexcept : m_hKey(hKey) {}
  CQRegKey(CQRegKey&& other) noexcept : m_hKey(other.Detach()) {}
  CQRegKey& operator=(CQRegKey&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  CQRegKey(const CQRegKey&) = delete;
  CQRegKey& operator=(const CQRegKey&) = delete;
  ~CQRegKey() { Close(); }

  HKEY Get() const noexcept { return m_hKey; }
  bool IsOpen() const noexcept { return m_hKey != nullptr; }
  explicit operator bool() const noexcept { return IsOpen(); }

  // Closes the key held, if any, and takes hKey.
  void Reset(HKEY hKey = nullptr) noexcept {
    const HKEY hOld = m_hKey;
    m_hKey = hKey;
    if (hOld) RegCloseKey(hOld);
  }
  void Close() noexcept { Reset(); }
  // For an opening call's out-parameter: closes the key held, if any, and gives the slot to fill.
  PHKEY ResetAndGetAddressOf() noexcept {
    Reset();
    return &m_hKey;
  }
  // Gives the key up to the caller, who then closes it.
  HKEY Detach() noexcept {
    const HKEY hKey = m_hKey;
    m_hKey = nullptr;
    return hKey;
  }

 private:
  HKEY m_hKey = nullptr;
};

class CQRegistry {
 public:
  CQRegistry() = delete;

  // Opens (bCreate: creates where missing) every component of the path; every component before
  // the last with KEY_READ, the last with KEY_READ, plus KEY_WRITE when bWrite. A path that is
  // only a root gives the predefined key itself. An unknown root name, or no component at all,
  // raises 1010 whatever the flags. A failure to open or create raises (system text, then 2004,
  // with "Registry key") when bThrowOnFailure or bCreate is set, else gives an empty holder.
  static CQRegKey RegOpenRegKey(LPCWSTR pszKeyPath, bool bThrowOnFailure, bool bWrite,
                                bool bCreate);

  // The text of a REG_SZ or REG_EXPAND_SZ value (unexpanded), up to its first NUL. Empty for a
  // missing key or value, any other type, and a stored text of odd byte length or whose last
  // character is not NUL. Never raises.
  static CQWString GetStringValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName);

  // The value of a REG_DWORD, read into 4 bytes that start at zero (so a shorter one is its bytes
  // zero-filled); dwDefault for a missing key or value, any other type and more than 4 bytes.
  // Raises for an unknown root name.
  static DWORD GetDWORDValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwDefault);

  // Writes REG_SZ (the text and its NUL) or REG_DWORD, creating missing keys along the path. A
  // null text is refused with ERROR_INVALID_DATA and writes nothing. A failed write raises
  // (system text, then 2015, with "Registry key" = path, backslash, value name).
  static void SetValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, LPCWSTR pszText);
  static void SetValue(LPCWSTR pszKeyPath, LPCWSTR pszValueName, DWORD dwValue);
};
