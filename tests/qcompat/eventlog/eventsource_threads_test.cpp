#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "support/temp_state.h"

namespace {

class EventSourceThreads : public testsupport::StateTest {};

// One handle shared by several reporting threads while another thread reads: every record
// arrives once, and a reader never sees a half-written one.
TEST_F(EventSourceThreads, ThreadsSharingOneHandleLoseNothing) {
  constexpr int kThreads = 4, kEach = 25;
  HANDLE source = RegisterEventSourceW(nullptr, u"Threaded Source");
  ASSERT_NE(source, nullptr);
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0}, torn{0};
  std::thread reader([&] {
    while (writing) {
      std::vector<qcompat::eventlog::EventRecord> records;
      if (qcompat::eventlog::ReadEventRecords({}, records) != ERROR_SUCCESS) ++failures;
      for (const auto& r : records) {
        if (r.Strings.size() != 1 || r.SourceName != u"Threaded Source") ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        const std::u16string wide(text.begin(), text.end());
        LPCWSTR strings[] = {wide.c_str()};
        if (!ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  writing = false;
  reader.join();
  EXPECT_TRUE(DeregisterEventSource(source));

  std::vector<qcompat::eventlog::EventRecord> records;
  ASSERT_EQ(qcompat::eventlog::ReadEventRecords({}, records), static_cast<DWORD>(ERROR_SUCCESS));
  std::set<std::u16string> texts;
  for (const auto& r : records) texts.insert(r.Strings.at(0));
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
