// The tools on a state root that is refused: each says why, fails, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/captured_process.h"
#include "support/temp_state.h"

namespace {

class ToolsOnARefusedStateRoot : public testsupport::StateTest {};

TEST_F(ToolsOnARefusedStateRoot, SayWhyAndFail) {
  const std::filesystem::path stateRoot = root().path() / "root";
  ASSERT_EQ(::chmod(root().path().c_str(), 0777), 0);
  const std::string why = "the state root " + stateRoot.string() + " is refused: " + root().path().string() +
                          " may be written by other accounts (mode 0777)";
  const std::vector<std::vector<std::string>> commands = {
      {QREG_PATH, "query", "HKCU\\Software"},
      {QEVENTS_PATH},
      {QREGSVR_PATH, GOOD_MODULE_PATH},
      {QLOG_PATH, "1", "a line"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const testsupport::ProcessResult result = testsupport::RunCaptured(command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(why), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(stateRoot));
  ::chmod(root().path().c_str(), 0700);
}

}  // namespace
