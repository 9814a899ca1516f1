// qlog end to end: its arguments, and the line it logs reaching the event log as the default
// configuration sends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "support/captured_process.h"
#include "support/temp_state.h"

namespace {

class QlogTool : public testsupport::StateTest {
 protected:
  testsupport::ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QLOG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunCaptured(argv);
  }
  static std::vector<qcompat::eventlog::EventRecord> Records() {
    std::vector<qcompat::eventlog::EventRecord> records;
    EXPECT_EQ(qcompat::eventlog::ReadEventRecords({}, records), static_cast<DWORD>(ERROR_SUCCESS));
    return records;
  }

  testsupport::TempDir m_tmp{"qlog-tool-tmp"};
  const testsupport::ScopedEnv m_tmpEnv{"TMP", m_tmp.str()};
};

TEST_F(QlogTool, BadArgumentsExitWithTwoAndAUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"2"},
      {"6", "text"},
      {"-1", "text"},
      {"2x", "text"},
      {"", "text"},
      {"2", "text", "--forced"},
      {"2", "text", "--force", "more"},
      {"2", "ill-formed \xC3"},
  };
  for (const auto& args : cases) {
    const testsupport::ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(result.err.rfind("usage: qlog LEVEL TEXT [--force]", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(Records().empty());
}

TEST_F(QlogTool, LinesGoWhereTheDefaultConfigurationSendsThem) {
  EXPECT_EQ(Run({"2", "100% warned"}).exitCode, 0);
  EXPECT_EQ(Run({"3", "not recorded"}).exitCode, 0);
  EXPECT_EQ(Run({"3", "forced", "--force"}).exitCode, 0);
  EXPECT_EQ(Run({"1",
                 "gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC"})
                .exitCode,
            0);

  const std::vector<qcompat::eventlog::EventRecord> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].EventType, EVENTLOG_WARNING_TYPE);
  ASSERT_EQ(records[0].Strings.size(), 1u);
  EXPECT_EQ(records[0].Strings[0], _T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\n100% warned"));
  EXPECT_EQ(records[1].EventType, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(records[1].Strings.at(0), _T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\nforced"));
  EXPECT_EQ(records[2].EventType, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(records[2].Strings.at(0), _T("Quorin K Platform 3,6,36,0 (QLib 3,6,36,0)\n\ngr\u00fc\u00dfe \u20ac"));
}

}  // namespace
