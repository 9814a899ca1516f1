// The logging facade: routing by thresholds, when lines are formatted, and how logging keeps its
// own failures away from the caller and out of the sinks.
#include "qlib/qutilitylib/qlogging.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging_sinks.h"

namespace {

using loggingtest::Line;
using loggingtest::LoggingTest;
using loggingtest::RecordingSink;

// What a case writes to the registry before the first call (unset: the default).
struct Config {
  std::optional<DWORD> eventLevel, fileLevel;
  LPCWSTR file = nullptr;
};

struct RouteCase {
  const char* what;
  Config config;
  int level;
  bool force;
  bool toEvent;
  bool toFile;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.what; }

class LoggingRoute : public LoggingTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(LoggingRoute, LineReachesTheSinksItsLevelAndThresholdsSay) {
  const RouteCase& c = GetParam();
  if (c.config.eventLevel) SetDword(_T("EventLogLevel"), *c.config.eventLevel);
  if (c.config.fileLevel) SetDword(_T("FileLogLevel"), *c.config.fileLevel);
  if (c.config.file) SetText(_T("File"), c.config.file);

  CQLogging::Log(CQLogLevel(c.level, c.force), _T("line %d of %s\n"), c.level, _T("test"));

  const Line expected{c.level, _T("line ") + loggingtest::Widen(std::to_string(c.level)) + _T(" of test\n"), c.force};
  EXPECT_EQ(event.Lines(), c.toEvent ? std::vector<Line>{expected} : std::vector<Line>{});
  // The file sink is never forced.
  const Line expectedInFile{expected.level, expected.message, false};
  EXPECT_EQ(file.Lines(), c.toFile ? std::vector<Line>{expectedInFile} : std::vector<Line>{});
}

const LPCWSTR kLogFile = _T("/tmp/never-written.log");

INSTANTIATE_TEST_SUITE_P(
    Thresholds, LoggingRoute,
    ::testing::Values(
        RouteCase{"DefaultWarningGoesToEventLogOnly", {}, QLOG_WARNING, false, true, false},
        RouteCase{"DefaultErrorGoesToEventLogOnly", {}, QLOG_ERROR, false, true, false},
        RouteCase{"DefaultInfoGoesNowhere", {}, QLOG_INFO, false, false, false},
        RouteCase{"ForcedInfoGoesToEventLog", {}, QLOG_INFO, true, true, false},
        RouteCase{"EventThresholdNoneRecordsNotEvenLevelNone", {0, {}, nullptr}, QLOG_NONE, false, false, false},
        RouteCase{"EventThresholdNoneRecordsNoError", {0, {}, nullptr}, QLOG_ERROR, false, false, false},
        RouteCase{"ForcedLineBeatsEventThresholdNone", {0, {}, nullptr}, QLOG_NONE, true, true, false},
        RouteCase{"FileThresholdWithPathGetsInfo", {{}, 3, kLogFile}, QLOG_INFO, false, false, true},
        RouteCase{"ForcedLineGoesToFileUnforced", {{}, 3, kLogFile}, QLOG_WARNING, true, true, true},
        RouteCase{"FileAboveThresholdGetsNothing", {{}, 2, kLogFile}, QLOG_INFO, false, false, false},
        RouteCase{"FileWithoutPathGetsNothing", {{}, 5, nullptr}, QLOG_INFO, false, false, false},
        RouteCase{"FileThresholdNoneRecordsNotEvenLevelNone", {{}, 0, kLogFile}, QLOG_NONE, false, true, false},
        RouteCase{"EventThresholdSevenPassesStacktrace", {7, {}, nullptr}, QLOG_STACKTRACE, false, true, false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.what); });

TEST_F(LoggingTest, SinksGetTheConfigurationOnceBeforeTheirFirstLine) {
  SetDword(_T("FileLogLevel"), 3);
  SetText(_T("File"), kLogFile);
  CQLogging::Log(QLOG_ERROR, _T("one\n"));
  CQLogging::Log(QLOG_ERROR, _T("two\n"));
  EXPECT_TRUE(CQLogging::IsDebuggingLevel() == false);

  for (const RecordingSink* sink : {&event, &file}) {
    EXPECT_EQ(sink->SetConfigs(), 1);
    EXPECT_EQ(sink->Inits(), 1);
    EXPECT_EQ(CQWString(sink->Config().m_pszApplicationName), _T("Quorin K Platform"));
    EXPECT_EQ(CQWString(sink->Config().m_pszVersion), _T("3,6,36,0"));
    EXPECT_EQ(sink->Config().m_nFileLogLevel, 3);
    EXPECT_EQ(sink->Config().m_strFile, kLogFile);
  }
  EXPECT_EQ(event.Lines().size(), 2u);
}

// A refused format is detected only by formatting: its failure reaches the debugger output.
const LPCWSTR kRefusedFormat = _T("%n");
const char kRefusedFormatReport[] = "Error in logging function CQLogging::Log : \n";

TEST_F(LoggingTest, DebuggingLineIsNotFormattedWhenNoSinkRecordsDebugging) {
  EXPECT_FALSE(CQLogging::IsDebuggingLevel());
  int unused = 0;
  CQLogging::Log(QLOG_DEBUG, kRefusedFormat, &unused);
  CQLogging::Log(QLOG_STACKTRACE, kRefusedFormat, &unused);
  EXPECT_EQ(DebugOutput(), "");
  EXPECT_TRUE(event.Lines().empty());
}

TEST_F(LoggingTest, FileThresholdFiveWithoutPathBuildsDebuggingTextButWritesNoFile) {
  SetDword(_T("FileLogLevel"), 5);
  EXPECT_TRUE(CQLogging::IsDebuggingLevel());
  CQLogging::Log(QLOG_DEBUG, _T("debug %s\n"), _T("text"));
  EXPECT_TRUE(file.Lines().empty());
  EXPECT_TRUE(event.Lines().empty());

  // Debugging lines are formatted now: a refused format shows it, and raises nothing.
  int unused = 0;
  CQLogging::Log(QLOG_DEBUG, kRefusedFormat, &unused);
  EXPECT_NE(DebugOutput().find(kRefusedFormatReport), std::string::npos) << DebugOutput();
}

TEST_F(LoggingTest, RefusedFormatGoesToDebuggerOutputAndNoSink) {
  int unused = 0;
  CQLogging::Log(QLOG_ERROR, _T("bad %n here"), &unused);
  EXPECT_TRUE(event.Lines().empty());
  EXPECT_EQ(DebugOutput().rfind(kRefusedFormatReport, 0), 0u) << DebugOutput();
}

TEST_F(LoggingTest, LongLineIsFormattedWhole) {
  const CQWString long_text(100000, _T('z'));
  CQLogging::Log(QLOG_ERROR, _T("<%s>"), long_text.c_str());
  ASSERT_EQ(event.Lines().size(), 1u);
  EXPECT_EQ(event.Lines()[0].message, _T("<") + long_text + _T(">"));
}

// A line is formatted on the stack when it fits there with its NUL, else again on the heap: the
// lengths around that edge all arrive whole.
TEST_F(LoggingTest, LinesAroundTheStackBufferAreFormattedWhole) {
  for (const size_t cch : {509u, 510u, 511u, 512u, 513u, 1024u}) {
    SCOPED_TRACE(cch);
    const CQWString text(cch - 2, _T('y'));
    CQLogging::Log(QLOG_ERROR, _T("<%s>"), text.c_str());
    ASSERT_FALSE(event.Lines().empty());
    EXPECT_EQ(event.Lines().back().message, _T("<") + text + _T(">"));
  }
  EXPECT_EQ(event.Lines().size(), 6u);
}

// A sink that lets an exception out costs that sink its line, and only that sink.
struct SinkFailure {
  const char* what;
  bool eventFails;  // else the file sink fails
  std::function<void()> raise;
  std::string report;  // how the debugger output begins
};

void PrintTo(const SinkFailure& c, std::ostream* os) { *os << c.what; }

class LoggingSinkFailure : public LoggingTest, public ::testing::WithParamInterface<SinkFailure> {};

TEST_P(LoggingSinkFailure, GoesToDebuggerOutputAndTheOtherSinkStillGetsTheLine) {
  const SinkFailure& c = GetParam();
  SetDword(_T("FileLogLevel"), 2);
  SetText(_T("File"), kLogFile);
  RecordingSink& failing = c.eventFails ? event : file;
  RecordingSink& other = c.eventFails ? file : event;
  failing.onLog = c.raise;

  CQLogging::Log(QLOG_WARNING, _T("Started\n"));
  CQLogging::Log(QLOG_WARNING, _T("Again\n"));

  EXPECT_EQ(other.Lines().size(), 2u);
  const std::string output = DebugOutput();
  EXPECT_EQ(output.rfind(c.report, 0), 0u) << output;
  if (c.report.rfind("Error", 0) == 0) {
    EXPECT_NE(output.find("Sink broke."), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, LoggingSinkFailure,
    ::testing::Values(
        SinkFailure{"EventLogRaisesQException", true,
                    [] { throw CQException(_T("Sink broke."), QERR_INVALID_PARAMETER, _T("tests\\sink"), 7, _T("Sink::Log")); },
                    "Error in logging function CQEventLog::Log : \n"},
        SinkFailure{"FileLogRaisesQException", false,
                    [] { throw CQException(_T("Sink broke."), QERR_INVALID_PARAMETER, _T("tests\\sink"), 7, _T("Sink::Log")); },
                    "Error in logging function CQFileLog::Log : \n"},
        SinkFailure{"EventLogRaisesSomethingElse", true, [] { throw std::runtime_error("sink"); },
                    "Access violation in logging function CQEventLog::Log"}),
    [](const ::testing::TestParamInfo<SinkFailure>& info) { return std::string(info.param.what); });

TEST_F(LoggingTest, FailedInitLeavesLinesToDebuggerOutputAndIsTriedAgain) {
  bool fail = true;
  event.onInit = [&] {
    if (fail) throw CQException(_T("No event source."), QERR_UNDEFINED, _T("tests\\sink"), 3, _T("Sink::Init"));
  };
  CQLogging::Log(QLOG_ERROR, _T("first\n"));
  EXPECT_TRUE(event.Lines().empty());
  const std::string output = DebugOutput();
  EXPECT_EQ(output.rfind("Error in logging function CQLogging::Init : \n", 0), 0u) << output;
  EXPECT_NE(output.find("No event source."), std::string::npos);
  EXPECT_NE(output.find("first\n"), std::string::npos);

  fail = false;
  CQLogging::Log(QLOG_ERROR, _T("second\n"));
  EXPECT_EQ(event.Inits(), 2);
  EXPECT_EQ(event.Lines(), (std::vector<Line>{{QLOG_ERROR, _T("second\n"), false}}));
}

// Logging from inside the logging code, as a sink's own helpers do when they fail.
TEST_F(LoggingTest, CallFromInsideASinkGoesToDebuggerOutputNotIntoTheSinks) {
  event.onLog = [] { CQLogging::Log(QLOG_ERROR, _T("nested %d\n"), 7); };
  CQLogging::Log(QLOG_ERROR, _T("outer\n"));
  EXPECT_EQ(event.Lines(), (std::vector<Line>{{QLOG_ERROR, _T("outer\n"), false}}));
  EXPECT_EQ(DebugOutput(), "nested 7\n");
}

TEST_F(LoggingTest, CallFromInsideSinkInitNeitherRecursesNorDeadlocks) {
  event.onInit = [] {
    CQLogging::Log(QLOG_ERROR, _T("while starting\n"));
    EXPECT_FALSE(CQLogging::IsDebuggingLevel());
  };
  CQLogging::Log(QLOG_ERROR, _T("first\n"));
  EXPECT_EQ(event.Inits(), 1);
  EXPECT_EQ(event.Lines(), (std::vector<Line>{{QLOG_ERROR, _T("first\n"), false}}));
  EXPECT_EQ(DebugOutput(), "while starting\n");
}

TEST_F(LoggingTest, LoggingGuardInsideASinkReportsToDebuggerOutput) {
  event.onLog = [] {
    QLogGuard(_T("Buffer::~Buffer"), _T("tests\\buffer"), 12, [] {
      throw CQException(_T("Buffer lost."), QERR_UNDEFINED, _T("tests\\buffer"), 14, _T("Buffer::Free"));
    });
  };
  CQLogging::Log(QLOG_ERROR, _T("outer\n"));
  EXPECT_EQ(event.Lines().size(), 1u);
  const std::string output = DebugOutput();
  EXPECT_EQ(output.rfind("Exception caught in Buffer::~Buffer (tests\\buffer : 12)\n", 0), 0u) << output;
  EXPECT_NE(output.find("Buffer lost."), std::string::npos) << output;
}

// The logging variant of the guard, in a destructor.
class Holder {
 public:
  explicit Holder(bool& completed) : m_completed(completed) {}
  ~Holder() {
    QLogGuard(_T("Holder::~Holder"), _T("tests\\holder"), 42, [] {
      throw CQException(_T("Bad value."), QERR_INVALID_PARAMETER, _T("tests\\holder"), 44, _T("Holder::Release"));
    });
    m_completed = true;
  }

 private:
  bool& m_completed;
};

TEST_F(LoggingTest, LoggingGuardInDestructorWritesTwoWarningsAndTheDestructorCompletes) {
  bool completed = false;
  { Holder holder(completed); }
  EXPECT_TRUE(completed);

  const std::vector<Line> lines = event.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Line{QLOG_WARNING, _T("Exception caught in Holder::~Holder (tests\\holder : 42)\n"), false}));
  EXPECT_EQ(lines[1].level, QLOG_WARNING);
  const CQWString& text = lines[1].message;
  EXPECT_EQ(text.rfind(_T("Bad value.\n"), 0), 0u);
  // The guard's own frame is in the stack trace.
  EXPECT_NE(text.find(_T("tests\\holder(42) : Holder::~Holder")), CQWString::npos);
  EXPECT_EQ(text.back(), _T('\n'));
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(LoggingTest, LoggingGuardWithResultGivesTheDefaultWhenTheBodyThrows) {
  const int value = QLogGuard(_T("A::Count"), _T("tests\\a"), 5, -1, []() -> int { throw "no count"; });
  EXPECT_EQ(value, -1);
  const std::vector<Line> lines = event.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].message.find(_T("char* exception caught: no count")), CQWString::npos);
  EXPECT_EQ(QLogGuard(_T("A::Count"), _T("tests\\a"), 6, -1, [] { return 3; }), 3);
  EXPECT_EQ(event.Lines().size(), 2u);
}

}  // namespace
