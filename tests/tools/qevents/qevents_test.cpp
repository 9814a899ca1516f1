#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "support/child_program.h"
#include "support/temp_state.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A state root with the message file written to a temporary directory; sources are registered
// with it on request, and events reported through the platform's functions.
class Qevents : public testsupport::StateTest {
 protected:
  Qevents() {
    std::ofstream(dll_, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize);
  }

  void RegisterWithMessageFile(const std::u16string& source) {
    const std::u16string path = u"System\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string file = Wide(dll_);
    ASSERT_EQ(RegSetValueExW(key, u"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                             static_cast<DWORD>((file.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    const DWORD types = 7;
    ASSERT_EQ(RegSetValueExW(key, u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void Report(const std::u16string& source, WORD type, DWORD id, const std::u16string& text) {
    HANDLE h = RegisterEventSourceW(nullptr, source.c_str());
    ASSERT_NE(h, nullptr);
    LPCWSTR strings[] = {text.c_str()};
    EXPECT_TRUE(ReportEventW(h, type, 0, id, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(h);
  }

  static std::string Run(std::vector<std::string> args, int expectedExit = 0) {
    args.insert(args.begin(), QEVENTS_PATH);
    testsupport::ChildProgram child(args);
    EXPECT_TRUE(child.Started());
    std::string out = child.ReadAll(30s);
    EXPECT_EQ(child.Wait(30s), expectedExit);
    return out;
  }

  testsupport::TempDir dir_;
  const std::string dll_ = dir_.str() + "/QEventMessages.dll";
};

const std::u16string kLine = u"Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nFlushEvents timed out.\n";

TEST_F(Qevents, JsonShowsTheDescriptionTheMessageFileRenders) {
  RegisterWithMessageFile(u"Quorin K Platform");
  Report(u"Quorin K Platform", EVENTLOG_WARNING_TYPE, 1, kLine);
  const std::string out = Run({"--json"});
  EXPECT_NE(out.find(R"("description":"Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nFlushEvents timed out.\n\r\n")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("type":"Warning","event_type":2)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("source":"Quorin K Platform")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("event_id":1,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("from_message_file":true,"message_file":")" + dll_ + "\""), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")"))) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one record, one line";
}

TEST_F(Qevents, PlainOutputIsOneBlockPerRecordNewestLast) {
  RegisterWithMessageFile(u"Quorin K Platform");
  Report(u"Quorin K Platform", EVENTLOG_WARNING_TYPE, 1, kLine);
  Report(u"Quorin K Platform", EVENTLOG_ERROR_TYPE, 1, u"second");
  const std::string out = Run({});
  const std::string first =
      "Type:        Warning\n"
      "Source:      Quorin K Platform\n"
      "Event ID:    1\n"
      "Category:    0\n"
      "Description:\n"
      "  Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n"
      "\n"
      "  FlushEvents timed out.\n"
      "\n";
  const std::string second = "Type:        Error\nSource:      Quorin K Platform\nEvent ID:    1\nCategory:    0\n"
                             "Description:\n  second\n\n";
  const auto at_first = out.find(first), at_second = out.find(second);
  EXPECT_NE(at_first, std::string::npos) << out;
  EXPECT_NE(at_second, std::string::npos) << out;
  EXPECT_LT(at_first, at_second);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Time:        \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\n)")));
}

TEST_F(Qevents, UnregisteredSourceGetsTheNoteAndTheBareStrings) {
  Report(u"Stranger", EVENTLOG_INFORMATION_TYPE, 42, u"bare text");
  const std::string json = Run({"--json"});
  EXPECT_NE(json.find(R"("description":"The description for event ID 42 from source Stranger cannot be found: )"
                      R"(the source is not registered in the Application log. The event's strings are:\r\nbare text")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("from_message_file":false,"problem":"the source is not registered)"), std::string::npos);
  const std::string plain = Run({});
  EXPECT_NE(plain.find("  The description for event ID 42 from source Stranger cannot be found"), std::string::npos);
  EXPECT_NE(plain.find("\n  bare text\n"), std::string::npos) << plain;
}

TEST_F(Qevents, SourceFilterAndOtherLogs) {
  Report(u"Alpha", EVENTLOG_INFORMATION_TYPE, 1, u"from alpha");
  Report(u"Beta", EVENTLOG_INFORMATION_TYPE, 1, u"from beta");
  const std::string out = Run({"--json", "--source", "beta"});
  EXPECT_EQ(out.find("from alpha"), std::string::npos) << out;
  EXPECT_NE(out.find("from beta"), std::string::npos) << out;
  EXPECT_EQ(Run({"--log", "System"}), "");
}

TEST_F(Qevents, JsonEscapesEveryString) {
  Report(u"Escapes", EVENTLOG_INFORMATION_TYPE, 1, u"quote\" back\\ tab\t nl\n cr\r bell\x07 \u00e9\u20ac\U0001F600");
  const std::string out = Run({"--json"});
  EXPECT_NE(out.find(R"("strings":["quote\" back\\ tab\t nl\n cr\r bell\u0007 )"
                     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]"),
            std::string::npos)
      << out;
  for (char c : out.substr(0, out.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control in JSON";
}

TEST_F(Qevents, RefusesUnknownArguments) {
  EXPECT_EQ(Run({"--bogus"}, 2), "");
  EXPECT_EQ(Run({"--source"}, 2), "");
}

class QeventsFollow : public Qevents, public ::testing::WithParamInterface<int> {};

TEST_P(QeventsFollow, PrintsNewRecordsAndEndsCleanlyOnTheSignal) {
  Report(u"Follower", EVENTLOG_INFORMATION_TYPE, 1, u"before start");
  testsupport::ChildProgram child({QEVENTS_PATH, "--follow", "--json"});
  ASSERT_TRUE(child.Started());
  auto has = [](const char* text) { return [text](const std::string& out) { return out.find(text) != std::string::npos; }; };
  EXPECT_TRUE(has("before start")(child.ReadUntil(has("before start"), 30s)));
  Report(u"Follower", EVENTLOG_INFORMATION_TYPE, 1, u"while following");
  const std::string out = child.ReadUntil(has("while following"), 30s);
  EXPECT_TRUE(has("while following")(out)) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  child.Signal(GetParam());
  EXPECT_EQ(child.Wait(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QeventsFollow, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
