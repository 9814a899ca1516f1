#include "logreport.h"

#include <string>
#include <vector>

#include "console.h"
#include "platform.h"
#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qloglevel.h"

namespace kevent {

namespace {

// The component logs under its application name.
const LPCWSTR kSource = CQLogConfig::kDefaultApplicationName;

// The record number that starts the last line of qevents --json ({"record":N,...}); false when
// there is none.
bool LastRecordOf(const std::string& json, std::uint64_t& nRecord) {
  const std::string kStart = "{\"record\":";
  const size_t at = json.rfind(kStart);
  if (at == std::string::npos) return false;
  nRecord = std::stoull(json.substr(at + kStart.size()));
  return true;
}

// The bytes of the file from offset on.
std::vector<BYTE> ReadFrom(const CQWString& strPath, ULONGLONG cbOffset) {
  std::vector<BYTE> bytes;
  const CQHandle file(CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return bytes;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(cbOffset);
  if (!SetFilePointerEx(file.Get(), offset, nullptr, FILE_BEGIN)) return bytes;
  BYTE buffer[4096];
  DWORD cbRead = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0) {
    bytes.insert(bytes.end(), buffer, buffer + cbRead);
  }
  return bytes;
}

// UTF-16LE bytes as lines, without their CR LF; a byte-order mark at the start goes.
std::vector<CQWString> LinesOf(const std::vector<BYTE>& bytes) {
  CQWString text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<WCHAR>(bytes[i] | (bytes[i + 1] << 8)));
  }
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  std::vector<CQWString> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(_T("\r\n"), start);
    if (end == CQWString::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

CQWString Threshold(int nLevel) {
  return Format(_T("%d (%s)"), nLevel, QLogLevelName(nLevel));
}

}  // namespace

CLogReport::CLogReport() {
  m_config.ReadConfig();
  m_strQevents = FindBesideProgram(KEVENT_QEVENTS_FOLDERS, _T("qevents"));
  std::string json;
  if (!m_strQevents.empty() && RunProgram(m_strQevents, {_T("--source"), kSource, _T("--json")}, json)) {
    m_bEventLogRead = true;
    LastRecordOf(json, m_nLastRecord);
  }
  if (!m_config.m_strFile.empty()) m_cbFileBefore = CQFileUtilities::GetFileSize(m_config.m_strFile);
}

void CLogReport::Print() const {
  kevent::Print(Format(_T("\nWhere the component's log lines went, as its logging configuration says\n")
                       _T("(HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\%s):\n"),
                       kSource));
  PrintEventLog();
  PrintLogFile();
}

void CLogReport::PrintEventLog() const {
  kevent::Print(Format(_T("  The event log records levels up to %s. This run's records of source \"%s\",\n")
                       _T("  as qevents shows them (qevents --source \"%s\" shows them all):\n"),
                       Threshold(m_config.m_nEventLogLevel).c_str(), kSource, kSource));
  const CQWString strAfter = Format(_T("%llu"), static_cast<unsigned long long>(m_nLastRecord));
  std::string output;
  if (!m_bEventLogRead || !RunProgram(m_strQevents, {_T("--source"), kSource, _T("--after"), strAfter}, output)) {
    kevent::Print(_T("    (qevents was not found beside kevent, or could not read the event log)\n"));
    return;
  }
  const CQWString text = Widen(output);
  if (text.empty()) kevent::Print(_T("    none\n"));
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(_T('\n'), start);
    if (end == CQWString::npos) end = text.size();
    const CQWString line = text.substr(start, end - start);
    kevent::Print(line.empty() ? CQWString(_T("\n")) : _T("    ") + line + _T("\n"));
    start = end + 1;
  }
}

void CLogReport::PrintLogFile() const {
  if (m_config.m_strFile.empty() || m_config.m_nFileLogLevel == 0) {
    kevent::Print(_T("  The log file: none configured (FileLogLevel and File there); kevent --log-file PATH\n")
                  _T("  writes one for a run.\n"));
    return;
  }
  kevent::Print(Format(_T("  The log file %s records levels up to %s. This run's lines:\n"), m_config.m_strFile.c_str(),
                       Threshold(m_config.m_nFileLogLevel).c_str()));
  // A file that has shrunk was rotated to its _old name during the run: all of it is new.
  const ULONGLONG cbNow = CQFileUtilities::GetFileSize(m_config.m_strFile);
  const std::vector<CQWString> lines =
      LinesOf(ReadFrom(m_config.m_strFile, cbNow < m_cbFileBefore ? 0 : m_cbFileBefore));
  bool bAny = false;
  for (const CQWString& line : lines) {
    // A message ends with its own line break, which leaves an empty line after it in the file.
    if (line.empty()) continue;
    kevent::Print(_T("    ") + line + _T("\n"));
    bAny = true;
  }
  if (!bAny) kevent::Print(_T("    none\n"));
}

}  // namespace kevent
