#include "qcompat/eventlog/internal/description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/temp_state.h"

using qcompat::eventlog::EventRecord;
using qcompat::eventlog::RenderDescription;

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class Description : public testsupport::StateTest {
 public:
  Description() {
    std::ofstream out(good_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize);
  }

  // Registers `source` under the Application log, with an EventMessageFile value unless `type`
  // is REG_NONE.
  static void Register(const std::u16string& source, DWORD type, const std::vector<BYTE>& data) {
    const std::u16string path = u"System\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    CQRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.ResetAndGetAddressOf(), nullptr),
              ERROR_SUCCESS);
    if (type != REG_NONE) {
      EXPECT_EQ(RegSetValueExW(key.Get(), u"EventMessageFile", 0, type, data.data(), static_cast<DWORD>(data.size())),
                ERROR_SUCCESS);
    }
  }
  static void Register(const std::u16string& source, DWORD type, const std::u16string& text) {
    std::vector<BYTE> data;
    for (char16_t c : text + u'\0') data.push_back(static_cast<BYTE>(c)), data.push_back(static_cast<BYTE>(c >> 8));
    Register(source, type, data);
  }

  static EventRecord Record(DWORD id, std::vector<std::u16string> strings) {
    EventRecord r;
    r.LogName = u"Application";
    r.SourceName = u"Quorin Test";
    r.EventID = id;
    r.Strings = std::move(strings);
    return r;
  }

  testsupport::TempDir dir_;
  const std::string good_ = dir_.str() + "/QEventMessages.dll";
  testsupport::ScopedEnv dirVariable_{"EVENTLOG_TEST_DIR", dir_.str()};
};

TEST_F(Description, IsTheMessageWithTheStringsPutIn) {
  Register(u"Quorin Test", REG_SZ, Wide(good_));
  const auto d = RenderDescription(Record(1, {u"Quorin K Platform 3,6,36,0\n\nFlushEvents timed out.\n"}));
  EXPECT_TRUE(d.FromMessageFile) << std::string(d.Problem.begin(), d.Problem.end());
  EXPECT_EQ(d.Text, u"Quorin K Platform 3,6,36,0\n\nFlushEvents timed out.\n\r\n");
  EXPECT_EQ(d.MessageFile, Wide(good_));
}

TEST_F(Description, FallbackNamesTheProblemAndListsTheStrings) {
  const auto d = RenderDescription(Record(7, {u"one", u"two"}));
  EXPECT_FALSE(d.FromMessageFile);
  EXPECT_EQ(d.Problem, u"the source is not registered in the Application log");
  EXPECT_EQ(d.Text,
            u"The description for event ID 7 from source Quorin Test cannot be found: the source is not registered in "
            u"the Application log. The event's strings are:\r\none\r\ntwo");
  EXPECT_EQ(RenderDescription(Record(7, {})).Text.substr(d.Text.find(u". The event") + 2), u"The event has no strings.");
}

// Each way the message file setting can be, and what the description then is.
struct Setting {
  const char* what;
  std::function<void(const std::string& dir, const std::string& good)> setup;
  DWORD eventId;
  bool found;
  std::u16string textOrProblem;  // the whole text when found, else a part of the problem
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.what; }

class DescriptionSetting : public Description, public ::testing::WithParamInterface<Setting> {};

TEST_P(DescriptionSetting, RendersOrSaysWhyNot) {
  GetParam().setup(dir_.str(), good_);
  const auto d = RenderDescription(Record(GetParam().eventId, {u"text"}));
  if (GetParam().found) {
    EXPECT_TRUE(d.FromMessageFile) << std::string(d.Problem.begin(), d.Problem.end());
    EXPECT_EQ(d.Text, GetParam().textOrProblem);
  } else {
    EXPECT_FALSE(d.FromMessageFile);
    EXPECT_NE(d.Problem.find(GetParam().textOrProblem), std::u16string::npos)
        << std::string(d.Problem.begin(), d.Problem.end());
    EXPECT_NE(d.Text.find(d.Problem), std::u16string::npos);
    EXPECT_EQ(d.Text.substr(d.Text.size() - 6), u"\r\ntext");
  }
}

void WriteBytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(data, static_cast<std::streamsize>(size));
}

const Setting kSettings[] = {
    {"expandable path with an environment reference",
     [](const std::string&, const std::string&) {
       Description::Register(u"Quorin Test", REG_EXPAND_SZ, u"%EVENTLOG_TEST_DIR%/QEventMessages.dll");
     },
     1, true, u"text\r\n"},
    {"path in the platform's form", [](const std::string&, const std::string& good) {
       std::u16string path = Wide(good);
       for (auto& c : path) c = c == u'/' ? u'\\' : c;
       Description::Register(u"Quorin Test", REG_SZ, path);
     },
     1, true, u"text\r\n"},
    {"the first usable file of a list", [](const std::string& dir, const std::string& good) {
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/missing.dll ; ;" + good));
     },
     1, true, u"text\r\n"},
    {"event ID found by its low 16 bits",
     [](const std::string&, const std::string& good) { Description::Register(u"Quorin Test", REG_SZ, Wide(good)); },
     0x40000001, true, u"text\r\n"},
    {"event ID not in the file",
     [](const std::string&, const std::string& good) { Description::Register(u"Quorin Test", REG_SZ, Wide(good)); },
     2, false, u"has no message for it"},
    {"registered without EventMessageFile",
     [](const std::string&, const std::string&) { Description::Register(u"Quorin Test", REG_NONE, u""); }, 1, false,
     u"the source has no EventMessageFile value"},
    {"EventMessageFile that is not text",
     [](const std::string&, const std::string&) {
       Description::Register(u"Quorin Test", REG_DWORD, std::vector<BYTE>{1, 0, 0, 0});
     },
     1, false, u"is not text (type 4)"},
    {"EventMessageFile naming no file",
     [](const std::string&, const std::string&) { Description::Register(u"Quorin Test", REG_SZ, u" ; "); }, 1, false,
     u"names no file"},
    {"missing file", [](const std::string& dir, const std::string&) {
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/missing.dll"));
     },
     1, false, u"missing.dll cannot be read (error 2)"},
    {"a directory", [](const std::string& dir, const std::string&) {
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir));
     },
     1, false, u"cannot be read (error 5)"},
    {"a FIFO, which is never waited on", [](const std::string& dir, const std::string&) {
       ASSERT_EQ(mkfifo((dir + "/fifo.dll").c_str(), 0600), 0);
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/fifo.dll"));
     },
     1, false, u"fifo.dll cannot be read (error 5)"},
    {"a truncated file", [](const std::string& dir, const std::string&) {
       WriteBytes(dir + "/cut.dll", reinterpret_cast<const char*>(g_QEventMessagesImage), 1000);
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/cut.dll"));
     },
     1, false, u"cut.dll is not a valid message file (section data check failed"},
    {"a file that is no PE image", [](const std::string& dir, const std::string&) {
       WriteBytes(dir + "/text.dll", "just some text", 14);
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/text.dll"));
     },
     1, false, u"DOS header check failed"},
    {"every file of a list unusable, each named", [](const std::string& dir, const std::string&) {
       Description::Register(u"Quorin Test", REG_SZ, Wide(dir + "/a.dll;" + dir + "/b.dll"));
     },
     1, false, u"a.dll cannot be read (error 2); the message file "},
};

INSTANTIATE_TEST_SUITE_P(Settings, DescriptionSetting, ::testing::ValuesIn(kSettings));

}  // namespace
