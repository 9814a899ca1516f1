// Shared by the tests of the two log sinks: a configuration for a sink under test, the log file
// read back as text lines, and the cleanup of the file's machine-wide mutex.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qlib/qutilitylib/qlogconfig.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qsystem.h"
#include "support/kernel_object_cleanup.h"
#include "support/temp_state.h"

namespace logsinkstest {

inline CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }
inline std::string Narrow(const CQWString& ascii) { return std::string(ascii.begin(), ascii.end()); }

// The defaults with the given thresholds, file and limit.
inline CQLogConfig MakeConfig(int nEventLogLevel, int nFileLogLevel, const CQWString& strFile = CQWString(),
                              int nFileMaxSize = CQLogConfig::kDefaultFileMaxSize) {
  CQLogConfig config;
  config.m_nEventLogLevel = nEventLogLevel;
  config.m_nFileLogLevel = nFileLogLevel;
  config.m_strFile = strFile;
  config.m_nFileMaxSize = nFileMaxSize;
  return config;
}

// A log file as written: whether it starts with the byte-order mark FF FE, and its text after it
// (UTF-16LE) cut at every CR LF; a text that does not end in CR LF leaves its rest as the last
// element, so a torn line shows.
struct LogFile {
  bool exists = false;
  bool bom = false;
  bool oddLength = false;
  std::vector<std::string> lines;  // ASCII, each without its CR LF
  std::string rest;                // after the last CR LF
};

// Bytes as a log file holds them (a file's whole content, or what was appended to one).
inline LogFile ParseLogBytes(const std::string& bytes) {
  LogFile result;
  result.exists = true;
  size_t offset = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    result.bom = true;
    offset = 2;
  }
  result.oddLength = (bytes.size() - offset) % 2 != 0;
  std::string text;
  for (size_t i = offset; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    result.lines.push_back(text.substr(start, end - start));
  }
  result.rest = text.substr(start);
  return result;
}

inline LogFile ReadLogFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return LogFile();
  return ParseLogBytes(testsupport::ReadFileBytes(file));
}

// The kernel name of a log file's mutex, removed when the test ends.
class ScopedFileMutexName {
 public:
  explicit ScopedFileMutexName(const CQWString& strFile) : m_cleanup(KernelName(strFile).c_str()) {}

 private:
  static CQWString KernelName(CQWString strName) {
    CQSystem::MakeKernelObjectName(strName);
    return strName;
  }
  testsupport::ScopedKernelObjectName m_cleanup;
};

}  // namespace logsinkstest
