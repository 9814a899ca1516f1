// qevents: prints the event log, oldest record first, each description rendered through the
// source's message file as an event viewer renders it.
//
//   qevents [--log NAME] [--source S] [--after N] [--json] [--follow]
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "narrowtext.h"
#include "qcompat/base/base.h"
#include "qcompat/base/staterootcheck.h"
#include "qcompat/eventlog/internal/description.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "recordformat.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

struct Options {
  std::string log = "Application";
  std::string source;
  std::uint64_t after = 0;
  bool json = false;
  bool follow = false;
};

int Usage(FILE* to) {
  std::fprintf(to,
               "usage: qevents [--log NAME] [--source S] [--after N] [--json] [--follow]\n"
               "  --log NAME   the log to print (default: Application)\n"
               "  --source S   only the records of source S\n"
               "  --after N    only the records after record number N (what is new since N)\n"
               "  --json       one JSON object per record and line\n"
               "  --follow     keep printing new records until interrupted\n");
  return to == stderr ? 2 : 0;
}

bool Parse(int argc, char** argv, Options& options, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--follow") {
      options.follow = true;
    } else if ((arg == "--source" || arg == "--log") && i + 1 < argc) {
      (arg == "--source" ? options.source : options.log) = argv[++i];
    } else if (arg == "--after" && i + 1 < argc) {
      const std::string number = argv[++i];
      char* end = nullptr;
      errno = 0;
      options.after = std::strtoull(number.c_str(), &end, 10);
      if (number.empty() || number[0] == '-' || *end != '\0' || errno == ERANGE) {
        std::fprintf(stderr, "qevents: --after needs a record number, not %s\n", number.c_str());
        exitCode = Usage(stderr);
        return false;
      }
    } else if (arg == "--source" || arg == "--log" || arg == "--after") {
      std::fprintf(stderr, "qevents: %s needs a value\n", arg.c_str());
      exitCode = Usage(stderr);
      return false;
    } else if (arg == "--help" || arg == "-h") {
      exitCode = Usage(stdout);
      return false;
    } else {
      std::fprintf(stderr, "qevents: unknown argument %s\n", arg.c_str());
      exitCode = Usage(stderr);
      return false;
    }
  }
  return true;
}

// The system's text for a Win32 error, without its line break.
std::string SystemText(DWORD error) {
  WCHAR text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == _T('\r') || text[length - 1] == _T('\n') || text[length - 1] == _T(' '))) {
    --length;
  }
  return length > 0 ? narrowtext::Narrow(CQWStringView(text, length)) : "Unknown error.";
}

// Prints the records after `last`; returns false when the log cannot be read.
bool PrintNew(const Options& options, std::uint64_t& last) {
  qcompat::eventlog::RecordQuery query;
  query.After = last;
  query.LogName = narrowtext::Wide(options.log);
  query.SourceName = narrowtext::Wide(options.source);
  std::vector<qcompat::eventlog::EventRecord> records;
  if (const DWORD err = qcompat::eventlog::ReadEventRecords(query, records); err != ERROR_SUCCESS) {
    std::fprintf(stderr, "qevents: cannot read the event log: %s (error %u)\n", SystemText(err).c_str(),
                 static_cast<unsigned>(err));
    return false;
  }
  for (const auto& record : records) {
    const auto description = qcompat::eventlog::RenderDescription(record);
    const std::string text =
        options.json ? qevents::JsonLine(record, description) : qevents::PlainBlock(record, description);
    std::fwrite(text.data(), 1, text.size(), stdout);
    last = record.RecordNumber;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!Parse(argc, argv, options, exitCode)) return exitCode;
  char reason[1024];
  if (QCompatCheckStateRoot(reason, sizeof reason) != ERROR_SUCCESS) {
    std::fprintf(stderr, "qevents: %s\n", reason);
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::uint64_t last = options.after;
  if (!PrintNew(options, last)) return 1;
  while (options.follow && !g_stop) {
    // Without SA_RESTART a stop signal cuts the pause short.
    timespec pause{0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (g_stop) break;
    if (!PrintNew(options, last)) return 1;
  }
  return 0;
}
