#!/usr/bin/env bash
# Kills real batch runs of tidings with SIGKILL at random moments and
# counts what each kill left on disk.  After every kill the news file must
# be there and be either the old file or the complete new one, whole; the
# next run, left to finish, must leave no temporary ".tidings-*" file.
# Then the same for runs of intro-stamp (the stamped program) and of
# intro --web (the page), whose temporary files are ".NAME.harbor-*".
#
#   tools/kill-test.sh [TIDINGS] [PLAIN_RUNS] [SLOWED_RUNS] [DELAY_US] [INTRO_RUNS]
#
#   TIDINGS      the executable (default build/tidings)
#   PLAIN_RUNS   runs at full speed (default 500)
#   SLOWED_RUNS  runs whose file calls after the news directory's lock each
#                wait DELAY_US microseconds (default 200, 2000 us), which
#                stretches the commit so that more kills land inside it;
#                they run halting_tidings, the test build of the same
#                program beside TIDINGS (TIDINGS_TEST_DELAY_US)
#   INTRO_RUNS   runs of intro-stamp and of intro --web each, both found
#                beside TIDINGS (default 300; 0 for none)
#
# Prints one line of figures per kind of run; exits 1 when any kill left
# the news file (the program, the page) missing or damaged, or a temporary
# file outlived the next run.
set -euo pipefail

exe=$(realpath -m "${1:-build/tidings}")
plain_runs=${2:-500}
slowed_runs=${3:-200}
delay_us=${4:-2000}
intro_runs=${5:-300}
[[ -x $exe ]] || { echo "kill-test: no executable $exe; build it first (cmake --build build --target tidings)" >&2; exit 1; }
halting_exe=$(dirname "$exe")/halting_tidings
if ((slowed_runs > 0)) && [[ ! -x $halting_exe ]]; then
  echo "kill-test: no executable $halting_exe for the slowed runs; build it first (cmake --build build --target halting_tidings)" >&2
  exit 1
fi
intro_exe=$(dirname "$exe")/intro
stamp_exe=$(dirname "$exe")/intro-stamp
if ((intro_runs > 0)) && [[ ! -x $intro_exe || ! -x $stamp_exe ]]; then
  echo "kill-test: no executables $intro_exe and $stamp_exe for the intro's runs; build them first (cmake --build build --target intro intro-stamp)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
news_dir=$scratch/drive_c/TRIBBS/TXT
mkdir -p "$news_dir" "$scratch/work"
# Copies, so that a rebuild meanwhile does not disturb the runs.
cp "$exe" "$scratch/tidings"
exe=$scratch/tidings
if ((slowed_runs > 0)); then
  cp "$halting_exe" "$scratch/halting_tidings"
  halting_exe=$scratch/halting_tidings
fi
printf '%s\r\n' "HARBOR BBS News" 0 'C:\TRIBBS\TXT' NEWS.TXT "" "Neues aus dem Hafen" \
  "@X0BWelcome!" "@X07Bye." "@X0E" "@X0F" "@X0B" "@X07" >"$scratch/work/HARBOR.CFG"
for i in 1 2 3 4 5 6 7 8 9; do echo "kill test line $i"; done >"$scratch/input"
export TIDINGS_DRIVE_C=$scratch/drive_c LC_ALL=C.UTF-8
cd "$scratch/work"

# A wait of a fraction of a second without starting a process: read with a
# time-out from a pipe nobody writes to.
exec {never}<> <(:)
pause() { read -r -t "$1" -u "$never" || true; }

reset_news() {
  rm -f "$news_dir"/* "$news_dir"/.tidings-*
  printf 'old news\r\n' >"$news_dir/NEWS.TXT"
  printf 'older news\r\n' >"$news_dir/NEWS.BAK"
}
now_us() { local t=$EPOCHREALTIME; echo $((${t/./})); }

failed=0
# kill_runs LABEL RUNS WHAT RESET TARGET OLD PATTERN INPUT COMMAND...: RUNS
# runs of COMMAND (standard input from INPUT), each killed at a moment
# drawn evenly from the time an undisturbed run takes.  RESET (a command)
# puts the old files back before each; then TARGET is the file OLD.  After
# every kill TARGET (WHAT, in the figures) must be OLD or the new file, what
# an undisturbed run leaves; the next run, left to finish, must leave no
# temporary file named PATTERN beside it.
kill_runs() {
  local label=$1 runs=$2 what=$3 reset=$4 target=$5 old=$6 pattern=$7 input=$8
  shift 8
  local dir=${target%/*} new=$scratch/new_${label//[^a-z]/_}
  temporaries() { find "$dir" -maxdepth 1 -name "$pattern" | wc -l; }
  run() { "$@" <"$input" >/dev/null 2>"$scratch/err"; }
  # The new file, from a run that is left alone.
  $reset
  run "$@" || { echo "kill-test: $label failed: $(cat "$scratch/err")" >&2; exit 1; }
  cp "$target" "$new"
  local start total=0 i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    $reset
    start=$(now_us)
    run "$@"
    total=$((total + $(now_us) - start))
  done
  local span=$((total * 11 / 100))  # a tenth more, so that some runs end first
  local killed=0 finished=0 missing=0 damaged=0 left_by_kill=0 left_after_next=0 pid status moment
  for ((i = 0; i < runs; ++i)); do
    $reset
    moment=$(((RANDOM * 32768 + RANDOM) % span))
    # Started here, not through run, so that $! is the program itself.
    "$@" <"$input" >/dev/null 2>"$scratch/err" &
    pid=$!
    pause "$(printf '%d.%06d' $((moment / 1000000)) $((moment % 1000000)))"
    kill -KILL "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    if ((status == 137)); then
      killed=$((killed + 1))
    elif ((status == 0)); then
      finished=$((finished + 1))
    else
      echo "kill-test: $label run $i ended with exit $status: $(cat "$scratch/err")" >&2
      failed=1
    fi
    if [[ ! -e $target ]]; then
      missing=$((missing + 1))
    elif ! cmp -s "$target" "$old" && ! cmp -s "$target" "$new"; then
      damaged=$((damaged + 1))
    fi
    (($(temporaries) == 0)) || left_by_kill=$((left_by_kill + 1))
    run "$@" || { echo "kill-test: the $label run after a kill failed: $(cat "$scratch/err")" >&2; failed=1; }
    (($(temporaries) == 0)) || left_after_next=$((left_after_next + 1))
  done
  ((missing + damaged + left_after_next == 0)) || failed=1
  printf '%-7s %4d runs (a run takes %5d us): %4d killed, %4d finished first; %s missing %d,' \
    "$label" "$runs" $((total / 10)) "$killed" "$finished" "$what" "$missing"
  printf ' neither old nor new %d; temporary file left by the kill %d, after the next run %d\n' \
    "$damaged" "$left_by_kill" "$left_after_next"
}

printf 'old news\r\n' >"$scratch/old_news"
kill_runs plain "$plain_runs" "news file" reset_news "$news_dir/NEWS.TXT" "$scratch/old_news" \
  '.tidings-*' "$scratch/input" "$exe" harbor.cfg
if ((slowed_runs > 0)); then
  export TIDINGS_TEST_DELAY_US=$delay_us
  kill_runs slowed "$slowed_runs" "news file" reset_news "$news_dir/NEWS.TXT" "$scratch/old_news" \
    '.tidings-*' "$scratch/input" "$halting_exe" harbor.cfg
  unset TIDINGS_TEST_DELAY_US
fi

# The intro's runs each replace one file, whose temporary file is
# ".NAME.harbor-*".
if ((intro_runs > 0)); then
  mkdir -p "$scratch/bin" "$scratch/site"
  # The intro that writes the page, and the program file intro-stamp
  # rewrites: stripped (and stamped again) to keep each run short.
  cp "$intro_exe" "$scratch/intro"
  cp "$stamp_exe" "$scratch/intro-stamp"
  printf 'OLD TEXT   ' >"$scratch/old.txt"
  printf 'NEW TEXT   ' >"$scratch/new.txt"
  cp "$intro_exe" "$scratch/old_program"
  strip "$scratch/old_program" 2>/dev/null || true
  "$scratch/intro-stamp" "$scratch/old_program" "$scratch/old.txt"
  printf 'old page\n' >"$scratch/old_page"
  reset_program() { cp "$scratch/old_program" "$scratch/bin/intro"; }
  reset_page() { cp "$scratch/old_page" "$scratch/site/index.html"; }
  kill_runs intro-stamp "$intro_runs" program reset_program "$scratch/bin/intro" "$scratch/old_program" \
    '.intro.harbor-*' /dev/null "$scratch/intro-stamp" "$scratch/bin/intro" "$scratch/new.txt"
  kill_runs "intro --web" "$intro_runs" page reset_page "$scratch/site/index.html" "$scratch/old_page" \
    '.index.html.harbor-*' /dev/null "$scratch/intro" --web "$scratch/site"
fi
exit "$failed"
