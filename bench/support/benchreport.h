// Runs a program's benchmarks with Google Benchmark's usual console and file output and, when
// asked with --markdown=FILE, also writes the medians as a Markdown table, each figure beside
// its baseline of the same run.
//
// Names say how figures pair: "<group>/<what>[/<argument>...]". In a group, a <what> that
// begins with "baseline" is the baseline and one that begins with "peer" another implementation
// of the same work; every other figure is shown with its ratio to the baseline (and to the
// peer) that have the same arguments. Without repetitions the single run stands for the median.
#pragma once

namespace benchsupport {

int RunBenchmarks(int argc, char** argv);

}  // namespace benchsupport
