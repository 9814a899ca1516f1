#include "qlib/qutilitylib/qlogconfig.h"

#include <utility>
#include <vector>

#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qregistry.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qlogconfig")

namespace {

const WCHAR kLoggingKey[] = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging");
const WCHAR kReadConfigMethod[] = _T("CQLogConfig::ReadConfig");
// The line the configuration read has always named in its entries.
constexpr int kReadConfigLine = 81;

// The path with its %VARIABLE% references expanded, or empty when the expansion does not fit.
CQWString ExpandLogPath(const CQWString& strFile) {
  std::vector<WCHAR> buffer(CQLogConfig::kMaxFilePath, _T('\0'));
  const DWORD cchNeeded =
      ExpandEnvironmentStringsW(strFile.c_str(), buffer.data(), CQLogConfig::kMaxFilePath);
  if (cchNeeded == 0) {
    throw QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, kReadConfigMethod);
  }
  if (cchNeeded > CQLogConfig::kMaxFilePath) {
    const CQWString strWhy = CQWString(kReadConfigMethod) +
                             _T(" : the log file path is longer than 519 characters when ")
                             _T("expanded; no log file is written: ") +
                             strFile + _T("\n");
    OutputDebugStringW(strWhy.c_str());
    return CQWString();
  }
  return CQWString(buffer.data());
}

}  // namespace

CQLogConfig::CQLogConfig()
    : m_pszApplicationName(nullptr),
      m_pszVersion(nullptr),
      m_nEventLogLevel(kDefaultEventLogLevel),
      m_nFileLogLevel(kDefaultFileLogLevel),
      m_nFileMaxSize(kDefaultFileMaxSize) {
  QDebugOutputGuard(_T("CQLogConfig::CQLogConfig"), [&] {
    SetDefaults();
    m_pszApplicationName = kDefaultApplicationName;
    m_pszVersion = kDefaultVersion;
  });
}

CQLogConfig::CQLogConfig(const CQLogConfig& other) : CQLogConfig() { *this = other; }

CQLogConfig::~CQLogConfig() {
  QDebugOutputGuard(_T("CQLogConfig::~CQLogConfig"), [&] { SetDefaults(); });
}

CQLogConfig& CQLogConfig::operator=(const CQLogConfig& other) {
  QDebugOutputGuard(_T("CQLogConfig::operator ="), [&] {
    m_pszApplicationName = other.m_pszApplicationName;
    m_pszVersion = other.m_pszVersion;
    m_nEventLogLevel = other.m_nEventLogLevel;
    m_nFileLogLevel = other.m_nFileLogLevel;
    m_strFile = other.m_strFile;
    m_nFileMaxSize = other.m_nFileMaxSize;
  });
  return *this;
}

void CQLogConfig::ReadConfig() {
  QDebugOutputGuard(kReadConfigMethod, [&] {
    // Everything is read before anything is stored, so that a failure half-way leaves no value
    // of this read behind.
    const bool bRead = QDefaultGuard(kReadConfigMethod, QSOURCEFILE, kReadConfigLine, false, [&] {
      const CQWString strKey = CQFileUtilities::ConcatPathname(
          kLoggingKey, m_pszApplicationName ? m_pszApplicationName : _T(""));
      // Read as unsigned numbers and kept bit for bit.
      const int nEventLogLevel = static_cast<int>(CQRegistry::GetDWORDValue(
          strKey.c_str(), _T("EventLogLevel"), static_cast<DWORD>(kDefaultEventLogLevel)));
      const int nFileLogLevel = static_cast<int>(CQRegistry::GetDWORDValue(
          strKey.c_str(), _T("FileLogLevel"), static_cast<DWORD>(kDefaultFileLogLevel)));
      CQWString strFile = ExpandLogPath(CQRegistry::GetStringValue(strKey.c_str(), _T("File")));
      const int nFileMaxSize = static_cast<int>(CQRegistry::GetDWORDValue(
          strKey.c_str(), _T("FileMaxSize"), static_cast<DWORD>(kDefaultFileMaxSize)));

      m_nEventLogLevel = nEventLogLevel;
      m_nFileLogLevel = nFileLogLevel;
      m_strFile = std::move(strFile);
      m_nFileMaxSize = nFileMaxSize;
      return true;
    });
    if (!bRead) SetDefaults();
  });
}

void CQLogConfig::SetDefaults() {
  m_nEventLogLevel = kDefaultEventLogLevel;
  m_nFileLogLevel = kDefaultFileLogLevel;
  m_strFile.clear();  // keeps its storage
  m_nFileMaxSize = kDefaultFileMaxSize;
}
