// CQLogConfig: what the logging subsystem needs to know. Who is logging (application name and
// version), how detailed each sink is, where the log file is and how large it may grow.
// ReadConfig fills it from the current user's registry key
// "HKEY_CURRENT_USER\Software\Quorin\Logging\<application name>": EventLogLevel, FileLogLevel and
// FileMaxSize (REG_DWORD, stored bit for bit into the signed fields), File (text, environment
// references expanded).
//
// Contract: a value type, one thread at a time while it changes (the logging object reads it
// under its lock; each sink keeps a copy). Nothing raises: the constructor, destructor,
// assignment and ReadConfig send their own failures to the debugger output, never to the log,
// since the log is what they configure. Whatever fails inside ReadConfig leaves all four
// configurable fields at their defaults.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

class CQLogConfig {
 public:
  static constexpr WCHAR kDefaultApplicationName[] = _T("Quorin K Platform");
  static constexpr WCHAR kDefaultVersion[] = _T("3,6,36,0");
  static constexpr int kDefaultEventLogLevel = 2;  // WARNING
  static constexpr int kDefaultFileLogLevel = 0;   // NONE
  static constexpr int kDefaultFileMaxSize = 0x100000;
  // The expanded log file path, its NUL included, must fit this many characters.
  static constexpr DWORD kMaxFilePath = 520;

  CQLogConfig();
  CQLogConfig(const CQLogConfig& other);
  ~CQLogConfig();
  CQLogConfig& operator=(const CQLogConfig& other);

  // Reads the four configurable fields; missing values keep their defaults. An expanded path
  // longer than kMaxFilePath - 1 characters is not used cut short (it could name another file):
  // the path is then empty, so no file log is written, and the debugger output says why.
  void ReadConfig();

  // The size limit as the registry holds it: FileMaxSize values of 0x80000000 and more are
  // negative in m_nFileMaxSize, which a size comparison must not read as a signed number.
  DWORD GetFileMaxSizeUnsigned() const { return static_cast<DWORD>(m_nFileMaxSize); }

  LPCWSTR m_pszApplicationName;  // not owned
  LPCWSTR m_pszVersion;          // not owned
  int m_nEventLogLevel;
  int m_nFileLogLevel;
  CQWString m_strFile;
  int m_nFileMaxSize;  // bytes

 private:
  void SetDefaults();
};
