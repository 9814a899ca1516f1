#include "benchreport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {
namespace {

struct Figure {
  std::string group;
  std::string what;
  std::string arguments;  // "/1024" or empty
  double nanoseconds = 0;
  double bytesPerSecond = 0;
};

double Nanoseconds(const benchmark::BenchmarkReporter::Run& run) {
  const double time = run.GetAdjustedRealTime();
  switch (run.time_unit) {
    case benchmark::kSecond: return time * 1e9;
    case benchmark::kMillisecond: return time * 1e6;
    case benchmark::kMicrosecond: return time * 1e3;
    default: return time;
  }
}

// The arguments of a run's name ("/1024"), without the parts that say how it was run
// ("iterations:15", "manual_time"), so that a figure pairs with its baseline whatever each was run
// with.
std::string Arguments(const std::string& parts) {
  std::string arguments;
  std::size_t start = 0;
  while (start <= parts.size()) {
    const std::size_t end = std::min(parts.find('/', start), parts.size());
    const std::string part = parts.substr(start, end - start);
    const bool how = part.find(':') != std::string::npos || part == "manual_time" || part == "real_time" ||
                     part == "process_time";
    if (!part.empty() && !how) arguments += "/" + part;
    start = end + 1;
  }
  return arguments;
}

Figure FigureOf(const benchmark::BenchmarkReporter::Run& run) {
  Figure f;
  const std::string name = run.run_name.str();
  const std::size_t first = name.find('/');
  f.group = name.substr(0, first);
  if (first != std::string::npos) {
    const std::size_t second = name.find('/', first + 1);
    f.what = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) f.arguments = Arguments(name.substr(second + 1));
  }
  f.nanoseconds = Nanoseconds(run);
  const auto rate = run.counters.find("bytes_per_second");
  if (rate != run.counters.end()) f.bytesPerSecond = rate->second.value;
  return f;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Time(double ns) {
  char text[32];
  if (ns < 1e3) std::snprintf(text, sizeof text, "%.1f ns", ns);
  else if (ns < 1e6) std::snprintf(text, sizeof text, "%.2f µs", ns / 1e3);
  else std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  return text;
}

std::string Ratio(double figure, double base) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f×", figure / base);
  return text;
}

// The console output as usual, and every median (or single run) kept for the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name == "median") {
        medians_.push_back(FigureOf(run));
      } else if (!aggregate && run.repetitions <= 1) {
        medians_.push_back(FigureOf(run));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::vector<Figure>& Medians() const { return medians_; }

 private:
  std::vector<Figure> medians_;
};

const Figure* Find(const std::vector<Figure>& all, const Figure& f, const char* prefix) {
  const Figure* loose = nullptr;
  for (const Figure& other : all) {
    if (other.group != f.group || !StartsWith(other.what, prefix)) continue;
    if (other.arguments == f.arguments) return &other;
    if (other.arguments.empty()) loose = &other;
  }
  return loose;
}

void WriteMarkdown(const std::vector<Figure>& all, const std::string& program, const std::string& file) {
  std::ofstream out(file);
  out << "### " << program << "\n\n"
      << "| figure | median | baseline | baseline median | ratio | vs peer | MB/s |\n"
      << "|---|---:|---|---:|---:|---:|---:|\n";
  for (const Figure& f : all) {
    if (StartsWith(f.what, "baseline")) continue;
    const Figure* base = Find(all, f, "baseline");
    const Figure* peer = StartsWith(f.what, "peer") ? nullptr : Find(all, f, "peer");
    out << "| " << f.group << ": " << f.what << f.arguments << " | " << Time(f.nanoseconds) << " | "
        << (base ? base->what : "") << " | " << (base ? Time(base->nanoseconds) : "") << " | "
        << (base ? Ratio(f.nanoseconds, base->nanoseconds) : "") << " | "
        << (peer ? Ratio(f.nanoseconds, peer->nanoseconds) : "") << " | ";
    if (f.bytesPerSecond > 0) {
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.0f", f.bytesPerSecond / 1e6);
      out << rate;
    }
    out << " |\n";
  }
  out << "\n";
}

}  // namespace

int RunBenchmarks(int argc, char** argv) {
  std::string markdown;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--markdown=", 11) == 0) markdown = argv[i] + 11;
    else args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!markdown.empty()) {
    std::string program = argv[0];
    program = program.substr(program.find_last_of('/') + 1);
    WriteMarkdown(collector.Medians(), program, markdown);
  }
  return 0;
}

}  // namespace benchsupport
