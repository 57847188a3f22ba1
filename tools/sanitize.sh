#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# its own build directory and runs the whole test suite there.  Any report
# of either sanitizer ends the program that made it with an error, so the
# test that ran it fails.
#
#   tools/sanitize.sh [build directory, default: build-asan] [ctest arguments...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-asan}
shift || true
jobs=${JOBS:-2}

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# With ASan's instrumentation g++ 12 warns of uninitialised members inside
# <regex> (false positives of -Wmaybe-uninitialized in the library's own
# code); the ordinary build keeps the warning.
cmake -S "$root" -B "$build" -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags -Wno-maybe-uninitialized" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build "$build" -j"$jobs"

# verify_asan_link_order=0: the tests preload libfaketime (LD_PRELOAD), which
# then comes before the ASan runtime in the list of libraries; that is
# harmless, faketime only wraps the clock calls.
# use_sigaltstack=0: the programs bring their own alternate signal stack for
# their crash handlers (and tests check it is there only while they need
# it); ASan's own would hide whether theirs works.
# The leak suppressions name one known leak of libdbus, reached through
# SDL's X11 video driver; everything else still counts.
export ASAN_OPTIONS="verify_asan_link_order=0:use_sigaltstack=0:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
