// kevent end to end, in the test's own state root: what it registers, what it prints of each
// listener and of the log lines, the same output on a second run, the log file of --log-file with
// the logging configuration put back, and its command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "qlib/qutilitylib/logsinks_test_support.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/captured_process.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace {

using testsupport::ProcessResult;

const WCHAR kConfigKey[] = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Quorin K Platform");

CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

// The output with what differs from run to run made alike: times, thread ids (decimal, and the
// worker host's hexadecimal trace) and the event log's record numbers, which count every record
// the state root ever held.
std::string Normalised(std::string out) {
  const std::pair<std::regex, const char*> kVarying[] = {
      {std::regex(R"(thread \d+)"), "thread N"},
      {std::regex(R"(Record: +\d+)"), "Record: N"},
      {std::regex(R"(Time: +\S+)"), "Time: T"},
      {std::regex(R"(\d{4}-\d\d-\d\d\t\d\d:\d\d:\d\d\.\d{4}\t([A-Z]+)\t\d+\t)"), "DATE\tTIME\t$1\tTHREAD\t"},
      {std::regex(R"(0x[0-9a-f]+\t\t)"), "0xTHREAD\t\t"},
  };
  for (const auto& [pattern, replacement] : kVarying) out = std::regex_replace(out, pattern, replacement);
  return out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class Kevent : public testsupport::StateTest {
 protected:
  Kevent() { std::filesystem::create_directories(tmp_); }

  ProcessResult Run(std::vector<std::string> args, int nExpectedExit = 0) {
    args.insert(args.begin(), KEVENT_PATH);
    const ProcessResult r = testsupport::RunCaptured(args, std::string(), std::chrono::seconds(120));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, nExpectedExit) << r.out << r.err;
    return r;
  }

  // The event log sink's message file goes to the temporary folder: this test's own.
  const std::filesystem::path tmp_ = root().path() / "tmp";
  const testsupport::ScopedEnv tmpEnv_{"TMP", tmp_.string()};
};

TEST_F(Kevent, RegistersBothServersAndShowsWhatEachListenerReceivedInOrder) {
  const ProcessResult r = Run({});
  const std::string& out = r.out;
  const std::pair<LPCWSTR, const char*> kServers[] = {
      {_T("CLSID\\{11525a84-ed3d-4611-818b-3dacbc303a16}\\InprocServer32"), KEVENT_MODULE_PATH},
      {_T("CLSID\\{2AB4ED31-C71B-420F-8DB9-535D9928C863}\\InprocServer32"), KITEMS_MODULE_PATH}};
  for (const auto& [key, path] : kServers) {
    EXPECT_EQ(testsupport::StringValue(HKEY_CLASSES_ROOT, key, nullptr),
              Widen(std::filesystem::canonical(path).string()));
  }
  // Round 1, SerializeEvents off: a text reaches everyone as an item, the inner listener's
  // client gets objects only, the vanishing listener one call before it is dropped.
  const std::string kRound1 =
      "    plain                      item    Message{Text=\"Hello, listeners\"}\n"
      "                               item    Order{Id=2}\n"
      "                               number  42\n"
      "    xml                        item    Message{Text=\"Hello, listeners\"}\n"
      "                               item    Order{Id=2}\n"
      "                               number  42\n"
      "    inner (its outer client)   item    Message{Text=\"Hello, listeners\"}\n"
      "                               item    Order{Id=2}\n"
      "    vanishing                  item    Message{Text=\"Hello, listeners\"}\n";
  // Round 2, on: the XML-wanting listener gets texts; the inner listener makes items of them.
  const std::string kRound2 =
      "    xml                        text    "
      "<item type=\"Message\" ><bstr name=\"Text\" >Hello, listeners</bstr></item>\n"
      "                               text    <item type=\"Order\" ><i4 name=\"Id\" >2</i4></item>\n"
      "                               number  42\n"
      "    inner (its outer client)   item    Message{Text=\"Hello, listeners\"}\n"
      "                               item    Order{Id=2}\n"
      "    vanishing                  nothing\n";
  const size_t at1 = out.find(kRound1);
  EXPECT_NE(at1, std::string::npos) << out;
  EXPECT_NE(out.find(kRound2, at1), std::string::npos) << out;
  EXPECT_NE(out.find("GetListenerCount: 3 (was 4: the dispatcher dropped the listener that vanished)"),
            std::string::npos) << out;
  EXPECT_EQ(Count(out, "FlushEvents(10): true"), 2u) << out;
  // The component's warnings, in the event log: the drop and the two numbers the inner listener
  // could not pass on.
  EXPECT_EQ(Count(out, "Source:      Quorin K Platform"), 3u) << out;
  EXPECT_EQ(Count(out, "Event dispatcher failed to connect to client."), 1u) << out;
  EXPECT_EQ(Count(out, "IKEventListener::OnEvent was called with wrong parameter VARIANT type"), 2u) << out;
  EXPECT_NE(out.find("The log file: none configured"), std::string::npos) << out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Kevent, ASecondRunWorksAndPrintsTheSame) {
  const ProcessResult first = Run({});
  const ProcessResult second = Run({});
  EXPECT_EQ(Normalised(second.out), Normalised(first.out));
  // Only this run's records: the first run's are not shown again.
  EXPECT_EQ(Count(second.out, "Source:      Quorin K Platform"), 3u) << second.out;
}

TEST_F(Kevent, LogFileShowsThisRunsLinesAndPutsTheConfigurationBack) {
  const std::string logFile = (tmp_ / "kevent.log").string();
  const logsinkstest::ScopedFileMutexName mutexCleanup(Widen(logFile));
  // A configuration of the user's own, which the run must leave as it found it.
  CQRegistry::SetValue(kConfigKey, _T("FileLogLevel"), static_cast<DWORD>(1));
  CQRegistry::SetValue(kConfigKey, _T("EventLogLevel"), static_cast<DWORD>(2));
  const std::vector<std::string> args = {"--log-file", logFile, "--listeners", "inner", "--serialize", "off"};
  const ProcessResult first = Run(args);
  EXPECT_NE(first.out.find("The log file " + logFile + " records levels up to 5 (STACKTRACE). This run's lines:"),
            std::string::npos) << first.out;
  EXPECT_EQ(Count(first.out, "\tWARNING\t"), 1u) << first.out;
  EXPECT_EQ(CQRegistry::GetDWORDValue(kConfigKey, _T("FileLogLevel"), 99), 1u);
  EXPECT_EQ(CQRegistry::GetStringValue(kConfigKey, _T("File")), CQWString());
  HKEY hKey = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, _T("Software\\Quorin\\Logging\\Quorin K Platform"), 0, KEY_READ, &hKey),
            ERROR_SUCCESS);
  DWORD dwType = 0;
  EXPECT_EQ(RegQueryValueExW(hKey, _T("File"), nullptr, &dwType, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(hKey);

  // The file grows; the second run shows only its own lines, as the first did.
  const ProcessResult second = Run(args);
  EXPECT_EQ(Normalised(second.out), Normalised(first.out));
}

TEST_F(Kevent, LogFileInAFreshStateRootLeavesNoConfigurationBehind) {
  const std::string logFile = (tmp_ / "kevent.log").string();
  const logsinkstest::ScopedFileMutexName mutexCleanup(Widen(logFile));
  const ProcessResult r = Run({"--log-file", logFile, "--listeners", "plain", "--serialize", "on"});
  EXPECT_NE(r.out.find("This run's lines:\n"), std::string::npos) << r.out;
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, _T("Software\\Quorin")));
}

TEST_F(Kevent, HelpExplainsTheOptionsAndWrongUsageExitsWithTwo) {
  const ProcessResult help = Run({"--help"});
  for (const char* option : {"--text", "--item", "--number", "--listeners", "--serialize", "--log-file"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CLASSES_ROOT, _T("CLSID"))) << "--help registers nothing";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"--number", "x"}, {"--number", "99999999999"},
                                             {"--listeners", "plain,loud"}, {"--serialize", "maybe"}, {"--text"}}) {
    const ProcessResult r = Run(args, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("kevent --help"), std::string::npos) << r.err;
  }
}

}  // namespace
