// Logging while the process ends: a line logged after the logging object is gone (by a static
// object's destructor, as at unload) reaches the debugger output and harms nothing. The other
// process is this test program again, running only LoggingAtExitChild.DISABLED_Run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qlib/qutilitylib/qlogging.h"
#include "support/child_program.h"
#include "support/temp_state.h"

namespace {

const char kLogAtExit[] = "QLOGGING_TEST_LOG_AT_EXIT";

// Built at load, before the logging object (built by the first log call), so destroyed after it.
struct LogsInDestructor {
  ~LogsInDestructor() {
    if (!std::getenv(kLogAtExit)) return;
    CQLogging::Log(QLOG_ERROR, _T("logged after the end %d\n"), 1);
    // Too late for the test's checks: a wrong answer shows in the exit code.
    if (CQLogging::IsDebuggingLevel()) std::_Exit(3);
  }
} g_logsInDestructor;

TEST(LoggingAtExitChild, DISABLED_Run) { CQLogging::Log(QLOG_ERROR, _T("logged before the end\n")); }

class LoggingAtExit : public testsupport::StateTest {};

TEST_F(LoggingAtExit, LineAfterTheLoggingObjectIsGoneReachesDebuggerOutput) {
  testsupport::ScopedEnv logAtExit(kLogAtExit, "1");
  // The event log sink writes its message file into the temporary directory.
  testsupport::ScopedEnv tmp("TMP", root().str());
  testsupport::ChildProgram child({testsupport::SelfPath(), "--gtest_filter=LoggingAtExitChild.DISABLED_Run",
                                   "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.Started());
  child.ReadAll(std::chrono::seconds(10));
  EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(DebugOutput(), "logged after the end 1\n");
}

}  // namespace
