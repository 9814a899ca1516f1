// Test sinks for the logging facade: they record what reaches them and count how they were set
// up, and can be told to fail or to log from inside a call.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qlib/qutilitylib/qloggingtest.h"
#include "qlib/qutilitylib/qregistry.h"
#include "support/temp_state.h"

namespace loggingtest {

struct Line {
  int level;
  CQWString message;
  bool force;
  bool operator==(const Line&) const = default;
};

inline void PrintTo(const Line& line, std::ostream* os) {
  *os << "{" << line.level << ", " << ::testing::PrintToString(line.message) << ", " << line.force << "}";
}

// Answers the debugging-level query from its copy of the configuration as the real sink of its
// kind does: the event log's threshold, or the file log's.
class RecordingSink : public CQLogBase {
 public:
  enum Kind { kEvent, kFile };
  explicit RecordingSink(Kind kind) : m_kind(kind) {}

  void Init() override {
    ++m_nInits;
    if (onInit) onInit();
  }
  void SetConfig(const CQLogConfig& config) override {
    ++m_nSetConfigs;
    CQLogBase::SetConfig(config);
  }
  void Log(int nLevel, LPCWSTR pszMessage, bool bForce) override {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_lines.push_back({nLevel, pszMessage, bForce});
    }
    if (onLog) onLog();
  }
  bool IsDebuggingLevel() const override {
    return QLogIsDebuggingLevel(m_kind == kEvent ? m_config.m_nEventLogLevel : m_config.m_nFileLogLevel);
  }

  std::vector<Line> Lines() const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_lines;
  }
  int Inits() const { return m_nInits; }
  int SetConfigs() const { return m_nSetConfigs; }
  const CQLogConfig& Config() const { return m_config; }

  // Run inside Init and Log, after recording: to fail there, or to log from inside a sink.
  std::function<void()> onInit;
  std::function<void()> onLog;

 private:
  const Kind m_kind;
  mutable std::mutex m_mutex;
  std::vector<Line> m_lines;
  std::atomic<int> m_nInits{0};
  std::atomic<int> m_nSetConfigs{0};
};

inline const WCHAR kConfigKey[] = _T("HKEY_CURRENT_USER\\Software\\Quorin\\Logging\\Quorin K Platform");

// A temporary state root, and the logging object routing to two recording sinks; its
// configuration is read again by the first call of each test.
class LoggingTest : public testsupport::StateTest {
 protected:
  void SetUp() override { Install(); }
  void TearDown() override { QLoggingSetSinksForTest(nullptr, nullptr); }

  // Routes to the sinks again and makes the next call read the configuration anew.
  void Install() { QLoggingSetSinksForTest(&event, &file); }

  static void SetDword(LPCWSTR pszName, DWORD dwValue) { CQRegistry::SetValue(kConfigKey, pszName, dwValue); }
  static void SetText(LPCWSTR pszName, LPCWSTR pszText) { CQRegistry::SetValue(kConfigKey, pszName, pszText); }

  RecordingSink event{RecordingSink::kEvent};
  RecordingSink file{RecordingSink::kFile};
};

// ASCII test texts as wide text.
inline CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

}  // namespace loggingtest
