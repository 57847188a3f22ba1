#!/usr/bin/env bash
# Runs every benchmark of the project and the whole-process CPU figures,
# and prints the figures.
#
#   tools/run_benchmarks.sh [BUILD_DIR]      (default: build; built first)
#
# Needs Google Benchmark (libbenchmark-dev) for the bench/ programs, Xvfb
# and tmux for the whole-process figures, socat and systemd-socket-activate
# for the door's, gifsicle for the GIF's, python3 for the terminal
# picture's pace and wakeups.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# The benchmarks are built only when asked for: asked here, in the build's
# cache, when Google Benchmark is there.
benchmarks=ON
if ! cmake -S . -B "$build" -DBUILD_BENCHMARKS=ON >/dev/null 2>&1; then
  echo "Google Benchmark not found: install libbenchmark-dev for the per-frame figures." >&2
  benchmarks=OFF
  cmake -S . -B "$build" -DBUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target intro >/dev/null
# intro-probe, for the terminal picture's pace and wakeups (a test program:
# there only when the build has the tests).
probe=$build/intro-probe
cmake --build "$build" -j"$(nproc)" --target intro-probe >/dev/null 2>&1 || probe=
targets=()
for source in bench/*_bench.cpp; do
  [[ -e $source ]] && targets+=("$(basename "$source" .cpp)")
done
[[ $benchmarks == ON ]] || targets=()

for target in "${targets[@]}"; do
  echo "== $target"
  if cmake --build "$build" -j"$(nproc)" --target "$target" >/dev/null; then
    "$build/bench/$target" --benchmark_counters_tabular=true 2>/dev/null
  else
    echo "($target does not build)"
  fi
  echo
done

# The start-up again, of the intro as a package installs it: stripped of its
# debugging information, which the built one reads along with itself when
# it checks its stamp.
if [[ " ${targets[*]} " == *" startup_bench "* ]]; then
  installed=$(mktemp -d)
  cmake --build "$build" -j"$(nproc)" --target intro-stamp manual_pages >/dev/null
  cmake --install "$build" --prefix "$installed" --strip --component intro >/dev/null
  echo "== startup_bench, the installed (stripped) intro, DIR in ${TMPDIR:-/tmp}"
  INTRO_PROGRAM=$installed/bin/intro "$build/bench/startup_bench" --benchmark_counters_tabular=true 2>/dev/null
  if [[ -d /dev/shm ]]; then
    echo "== startup_bench, the installed (stripped) intro, DIR on tmpfs (/dev/shm)"
    INTRO_PROGRAM=$installed/bin/intro TMPDIR=/dev/shm "$build/bench/startup_bench" \
      --benchmark_counters_tabular=true 2>/dev/null
  fi
  rm -rf "$installed"
  echo
fi

# Runs COMMAND... when TOOL is installed; else says what is missing.
when_installed() {
  local tool=$1 missing=$2
  shift 2
  if command -v "$tool" >/dev/null; then
    "$@"
  else
    echo "skipped ($missing)"
  fi
}

echo "== whole process: CPU time of the running intro"
bench/window_cpu.sh "$build/intro" 10

echo
echo "== whole process: CPU time of the door, one caller and 50 at once"
when_installed socat "socat missing" bench/door_cpu.py "$build/intro" 5 10 50

echo
echo "== whole process: CPU of each caller's door through systemd-socket-activate"
when_installed systemd-socket-activate "no systemd-socket-activate: the test group of tools/install-dependencies" \
  bench/door_callers.py "$build/intro" 5 10 1,10,50,100

echo
echo "== the ANSI outputs' sizes, code page 437 and UTF-8"
bench/ansi_sizes.sh "$build/intro" 5
echo

echo "== whole process: the GIF against gifsicle -O3"
when_installed gifsicle "no gifsicle: the tools group of tools/install-dependencies" \
  bench/gif_speed.sh "$build/intro"

if [[ -n $probe ]]; then
  echo
  echo "== the terminal picture: frames per second and link use (tools/pacing.py)"
  tools/pacing.py "$probe" 3 5
  echo
  echo "== the terminal picture at rest: wakeups of a held frame (bench/intro_wakeups.py)"
  bench/intro_wakeups.py "$probe" 10
else
  echo "intro-probe not built (a build without tests): no pacing or wakeup figures." >&2
fi

echo
echo "== tidings at rest: wakeups of its input screen and preview, beside dialog's"
when_installed dialog "no dialog: the tools group of tools/install-dependencies" \
  bench/wakeups.sh "$build/tidings"

echo
echo "== tidings reading one very long batch line: peak memory and time"
bench/batch_line.sh "$build/tidings"
