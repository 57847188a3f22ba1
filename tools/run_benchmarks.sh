#!/usr/bin/env bash
# Runs every benchmark of the project and the whole-process CPU figures,
# and prints the figures.
#
#   tools/run_benchmarks.sh [BUILD_DIR]      (default: build; built first)
#
# Needs Google Benchmark (libbenchmark-dev) for the bench/ programs, Xvfb
# and tmux for the whole-process figures, socat for the door's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target intro >/dev/null
targets=()
for source in bench/*_bench.cpp; do
  [[ -e $source ]] && targets+=("$(basename "$source" .cpp)")
done
benchmark_dir=$(sed -n 's/^benchmark_DIR:PATH=//p' "$build/CMakeCache.txt")
if [[ -z $benchmark_dir || $benchmark_dir == *NOTFOUND ]]; then
  echo "Google Benchmark not found: install libbenchmark-dev for the per-frame figures." >&2
  targets=()
fi

for target in "${targets[@]}"; do
  echo "== $target"
  if cmake --build "$build" -j"$(nproc)" --target "$target" >/dev/null; then
    "$build/bench/$target" --benchmark_counters_tabular=true 2>/dev/null
  else
    echo "($target does not build)"
  fi
  echo
done

echo "== whole process: CPU time of the running intro"
bench/window_cpu.sh "$build/intro" 10

echo
echo "== whole process: CPU time of the door, one caller and 50 at once"
if command -v socat >/dev/null; then
  bench/door_cpu.py "$build/intro" 5 10 50
else
  echo "skipped (socat missing)"
fi
