// The file log sink when the file cannot grow by a whole line (a full disk): the part written is
// cut off again, so that once there is room the next line starts on a line of its own. The fault
// is injected where the code meets the system: the writer is this test program again, running
// only ShortWriteChild.DISABLED_Run, whose file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored)
// makes the kernel cut the write short.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "logsinks_test_support.h"
#include "qlib/qutilitylib/qfilelog.h"
#include "support/child_program.h"
#include "support/temp_state.h"

namespace {

using logsinkstest::LogFile;
using logsinkstest::ReadLogFile;
using logsinkstest::Widen;

const char kFile[] = "QFILELOG_SHORTWRITE_FILE";
const char kFirstLine[] = "QFILELOG_SHORTWRITE_FIRST";  // "1": a line is written before the disk fills
const char kRoom[] = "QFILELOG_SHORTWRITE_ROOM";        // bytes the file may still grow by then

const char kBefore[] = "before the disk filled";
const char kTorn[] = "this line finds the disk full and must not stay in part";
const char kAfter[] = "after there was room again";
const std::regex kWholeLine(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.0\d{3}\tINFO\t\d+\t[a-z ]+)");

TEST(ShortWriteChild, DISABLED_Run) {
  const char* pszFile = std::getenv(kFile);
  ASSERT_NE(pszFile, nullptr);
  const std::filesystem::path file = pszFile;
  CQFileLog sink;
  sink.SetConfig(logsinkstest::MakeConfig(2, QLOG_INFO, Widen(file.string())));
  sink.Init();
  if (std::string(std::getenv(kFirstLine)) == "1") sink.Log(QLOG_INFO, Widen(kBefore).c_str(), false);

  const auto cbSize = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
  rlimit original = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit full = original;
  full.rlim_cur = cbSize + std::stoul(std::getenv(kRoom));
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then ends short, or with EFBIG
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  sink.Log(QLOG_INFO, Widen(kTorn).c_str(), false);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);

  sink.Log(QLOG_INFO, Widen(kAfter).c_str(), false);
}

struct ShortWriteCase {
  const char* name;
  bool firstLine;
  int room;  // what the torn write may still put into the file
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.name; }

class FileLogShortWrite : public testsupport::StateTest, public ::testing::WithParamInterface<ShortWriteCase> {
 protected:
  testsupport::TempDir m_dir{"qfilelog-shortwrite"};
  const std::filesystem::path m_file = m_dir.path() / "app.log";
  const logsinkstest::ScopedFileMutexName m_mutexName{Widen(m_file.string())};
};

TEST_P(FileLogShortWrite, TornLineIsCutOffAndTheNextStartsOnItsOwnLine) {
  {
    const testsupport::ScopedEnv file(kFile, m_file.string());
    const testsupport::ScopedEnv first(kFirstLine, GetParam().firstLine ? "1" : "0");
    const testsupport::ScopedEnv room(kRoom, std::to_string(GetParam().room));
    testsupport::ChildProgram child(
        {testsupport::SelfPath(), "--gtest_filter=ShortWriteChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.Started());
    const std::string& out = child.ReadAll(std::chrono::seconds(60));
    ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << out;
  }

  const LogFile log = ReadLogFile(m_file);
  EXPECT_TRUE(log.bom) << "a file cut back to nothing gets its mark with the next line";
  EXPECT_FALSE(log.oddLength);
  EXPECT_EQ(log.rest, "");
  std::vector<std::string> expected;
  if (GetParam().firstLine) expected.push_back(kBefore);
  expected.push_back(kAfter);
  ASSERT_EQ(log.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(log.lines[i], kWholeLine)) << log.lines[i];
    EXPECT_TRUE(log.lines[i].ends_with("\t" + expected[i])) << log.lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FileLogShortWrite,
                         ::testing::Values(ShortWriteCase{"AfterOtherLines", true, 21},
                                           ShortWriteCase{"FirstOfTheFile", false, 9},
                                           ShortWriteCase{"NoRoomAtAll", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
