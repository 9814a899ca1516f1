#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs the whole suite: the unit and process tests built by clang
# under AddressSanitizer+UndefinedBehaviorSanitizer with its thread-safety analysis, the whole tree
# built by g++ under ThreadSanitizer and the threading tests run there, the win32 stage under wine
# (scripts/win32.sh), a build of the benchmarks with a few iterations of each, the showcase once, and
# a short run of each fuzz target. Each compiler thus builds every target warning-free once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "clang: AddressSanitizer + UndefinedBehaviorSanitizer, thread-safety analysis"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"

step "g++: ThreadSanitizer (the whole tree built, the threading tests run)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

step "32-bit Windows under wine"
JOBS=$jobs bash scripts/win32.sh

step "Release build with benchmarks"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

step "Benchmarks, a few iterations each (a smoke check: no figure is judged here)"
for source in bench/*_bench.cpp; do
  name=$(basename "$source" .cpp)
  echo "-- $name"
  build/release/bench/"$name" --benchmark_min_time=0.001 >"build/release/bench/$name.smoke.txt" 2>&1 ||
    { cat "build/release/bench/$name.smoke.txt"; exit 1; }
done

step "The showcase (scripts/showcase.sh), once"
bash scripts/showcase.sh >build/release/showcase.txt 2>&1 || { cat build/release/showcase.txt; exit 1; }
echo "kevent ran; its output: build/release/showcase.txt"

if command -v clang++ >/dev/null; then
  step "Fuzz targets, short runs (FUZZ_SECONDS=${FUZZ_SECONDS:=20} each)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
  for target in build/fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    echo "-- $(basename "$target")"
    "$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 2>&1 | tail -n 2
  done
fi
