#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (a configure of its
# own, everything instrumented with the fuzzer's coverage, ASan and UBSan)
# and runs each for a while, starting from its seed corpus
# fuzz/corpus/<target>/.  New inputs go to the build directory, not into
# the repository; a crash stops the run and leaves its input in
# BUILD/fuzz-artifacts/<target>/ (add it to the corpus once it is fixed).
#
#   tools/fuzz.sh [-t SECONDS] [-s SEED] [-b BUILD-DIRECTORY] [TARGET...]
#     -t   seconds per target (default 30)
#     -s   the fuzzer's random seed, so that a run can be repeated as it was
#          (default 0: a new seed each run)
#     -b   build directory (default build-fuzz)
#     TARGET  config batch_keys terminal_keys command_tail dos_names
#             whole_run intro_keys terminal_replies stamp gif_lzw door_input
#             (default: all of them)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
seed=0
build=build-fuzz
while getopts "t:s:b:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    s) seed=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(config batch_keys terminal_keys command_tail dos_names whole_run intro_keys terminal_replies stamp
           gif_lzw door_input)
fi

CXX=clang++ cmake -S "$root" -B "$build" -DHARBOR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/$target
  work=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$work" "$artifacts"
  echo "fuzz: $target for ${seconds}s, seed $seed"
  # The first directory takes the new inputs; the seeds are only read.
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" \
       >"$build/fuzz-$target.log" 2>&1; then
    echo "fuzz: $target FAILED; the input is in $artifacts/, the log in $build/fuzz-$target.log" >&2
    tail -n 40 "$build/fuzz-$target.log" >&2
    status=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz-$target.log" |
      sed "s/^/fuzz: $target /"
  fi
done
exit "$status"
