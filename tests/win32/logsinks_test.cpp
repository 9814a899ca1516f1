// Both log sinks on the platform: the file sink's lines in the log file, and the event log sink's
// source registration with its message file, whose one message the platform's own FormatMessageW
// renders as the bare insertion string.
#include <gtest/gtest.h>

#include <string>

#include "qcompat/eventlog/eventlog.h"
#include "qlib/qutilitylib/qeventlog.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qlogconfig.h"
#include "qlib/qutilitylib/qloglevel.h"
#include "qlib/qutilitylib/qregistry.h"
#include "win32_test_support.h"

namespace {

CQLogConfig MakeConfig(int nEventLogLevel, int nFileLogLevel, const CQWString& strFile) {
  CQLogConfig config;
  config.m_nEventLogLevel = nEventLogLevel;
  config.m_nFileLogLevel = nFileLogLevel;
  config.m_strFile = strFile;
  return config;
}

std::string ReadAll(const CQWString& strPath) {
  const CQHandle hFile(CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!hFile) return "<cannot open>";
  std::string bytes(1 << 16, '\0');
  DWORD cbRead = 0;
  ReadFile(hFile.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, nullptr);
  bytes.resize(cbRead);
  return bytes;
}

// UTF-16LE bytes after the mark as text.
CQWString Utf16Text(const std::string& bytes) {
  CQWString text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

TEST(FileLogSink, WritesRecordedLinesAsUtf16WithTheirLevelAndThread) {
  win32test::TempFolder folder;
  const CQWString path = folder.File(_T("logs\\app.log"));
  CQFileLog sink;
  sink.SetConfig(MakeConfig(0, QLOG_INFO, path));
  sink.Init();
  sink.Log(QLOG_WARNING, _T("Started gr\u00fc\u00df\n"), false);
  sink.Log(QLOG_DEBUG, _T("below the threshold\n"), false);
  sink.Log(QLOG_DEBUG, _T("forced\n"), true);

  const std::string bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const CQWString text = Utf16Text(bytes);
  WCHAR szThread[16] = {};
  _snwprintf(szThread, 16, _T("\t%lu\t"), static_cast<unsigned long>(GetCurrentThreadId()));
  EXPECT_NE(text.find(_T("\tWARNING") + CQWString(szThread) + _T("Started gr\u00fc\u00df\r\n")), CQWString::npos)
      << win32test::Narrow(text);
  EXPECT_EQ(text.find(_T("below the threshold")), CQWString::npos);
  EXPECT_NE(text.find(_T("\tDEBUG") + CQWString(szThread) + _T("forced\r\n")), CQWString::npos);
}

// The event log sink with the temporary folder of the test, and its source key removed after.
class EventLogSink : public ::testing::Test {
 protected:
  EventLogSink() {
    WCHAR szOld[MAX_PATH] = {};
    m_bHadTmp = GetEnvironmentVariableW(_T("TMP"), szOld, MAX_PATH) > 0;
    m_strOldTmp = szOld;
    SetEnvironmentVariableW(_T("TMP"), m_folder.Path().c_str());
  }
  ~EventLogSink() override {
    SetEnvironmentVariableW(_T("TMP"), m_bHadTmp ? m_strOldTmp.c_str() : nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSourceSubKey);
  }

  static constexpr WCHAR kSourceSubKey[] =
      _T("System\\CurrentControlSet\\Services\\EventLog\\Application\\Quorin K Platform");
  win32test::TempFolder m_folder;
  bool m_bHadTmp = false;
  CQWString m_strOldTmp;
};

TEST_F(EventLogSink, InitRegistersTheSourceWithTheMessageFileInTheTemporaryFolder) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(QLOG_WARNING, 0, CQWString()));
  sink.Init();
  sink.Log(QLOG_ERROR, _T("Reported.\n"), false);

  const CQWString messageFile = CQEventLog::GetMessageFilePath();
  EXPECT_EQ(messageFile, m_folder.Path() + _T("\\QEventMessages.dll"));
  const CQWString key = CQWString(_T("HKEY_LOCAL_MACHINE\\")) + kSourceSubKey;
  EXPECT_EQ(CQRegistry::GetStringValue(key.c_str(), _T("EventMessageFile")), messageFile);
  EXPECT_EQ(CQRegistry::GetDWORDValue(key.c_str(), _T("TypesSupported"), 0), 7u);
  EXPECT_EQ(ReadAll(messageFile),
            std::string(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize));
}

TEST_F(EventLogSink, MessageFileRendersTheInsertionStringThroughThePlatform) {
  CQEventLog sink;
  sink.SetConfig(MakeConfig(QLOG_WARNING, 0, CQWString()));
  sink.Init();

  const HMODULE hMessages =
      LoadLibraryExW(CQEventLog::GetMessageFilePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(hMessages, nullptr) << GetLastError();
  const WCHAR szInsert[] = _T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nLine gr\u00fc\u00df");
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(szInsert)};
  WCHAR szText[256] = {};
  const DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, hMessages, 1,
                                   0, szText, 256,
                                   reinterpret_cast<va_list*>(inserts));
  FreeLibrary(hMessages);
  ASSERT_NE(cch, 0u) << GetLastError();
  EXPECT_EQ(CQWString(szText, cch), CQWString(szInsert) + _T("\r\n"));
}

}  // namespace
