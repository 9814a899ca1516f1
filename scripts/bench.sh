#!/usr/bin/env bash
# Builds the release preset and runs every benchmark program with repetitions, pinned to two
# processors, then writes bench/RESULTS.md (medians, each figure's ratio to its baseline of the
# same run, the machine and the date) and the programs' JSON output in bench/results/.
#   BENCH_CPUS         the processors to pin to (taskset list; default: the first two allowed)
#   BENCH_REPETITIONS  repetitions of each figure (default 9; the median is reported)
#   BENCH_MIN_TIME     seconds each repetition runs at least (default 0.25)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
repetitions=${BENCH_REPETITIONS:-9}
min_time=${BENCH_MIN_TIME:-0.25}
if [ -z "${BENCH_CPUS:-}" ]; then
  BENCH_CPUS=$(taskset -cp $$ | sed 's/.*: //' | awk -F, '{
    n = 0
    for (i = 1; i <= NF && n < 2; ++i) {
      split($i, r, "-"); last = (r[2] == "") ? r[1] : r[2]
      for (c = r[1]; c <= last && n < 2; ++c) { list = list (n ? "," : "") c; ++n }
    }
    print list }')
fi

cmake --preset release >/dev/null
cmake --build --preset release -j 2

results=bench/results
mkdir -p "$results"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for source in bench/*_bench.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  taskset -c "$BENCH_CPUS" build/release/bench/"$name" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json --markdown="$scratch/$name.md"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

cores=$(nproc --all)
{
  echo "# Benchmark results"
  echo
  echo "Written by \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): release build, each program"
  echo "pinned to processors $BENCH_CPUS of a $cores-core machine ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')),"
  echo "medians of $repetitions repetitions of at least ${min_time} s each. Every ratio compares a figure with the"
  echo "baseline measured in the same run; \"vs peer\" compares it with another implementation of the same"
  echo "work. The programs' own output, every repetition's aggregate, is in \`bench/results/*.json\`."
  echo
  echo "Load average (1, 5, 15 minutes) before the run: $load_before; after: $load_after."
  if awk -v a="${load_before%% *}" -v b="${load_after%% *}" -v c="$cores" 'BEGIN { exit !(a > c / 4 || b > c / 4) }'; then
    echo "The machine was shared and loaded while the figures were taken: absolute times are noisy,"
    echo "the ratios to baselines of the same run much less so."
  fi
  echo
  cat "$scratch"/*.md
} >bench/RESULTS.md
echo "wrote bench/RESULTS.md"
