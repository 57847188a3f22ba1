#!/usr/bin/env bash
# Kills real runs of tidings with SIGKILL at random moments and counts
# what each kill left on disk.  Batch runs that write the news file: after
# every kill the news file must be there and be either the old file or the
# complete new one, whole; the next run, left to finish, must leave no
# temporary ".tidings-*" file and no other spelling of the news file's name
# (each run starts with a stale "news.txt" beside "NEWS.TXT", which the run
# removes).  Runs of --preview --html: after every kill the page must be
# the old page or the complete new one (a kill may leave its hidden
# temporary file, which is counted).  Runs of intro-stamp and of
# intro --web: after every kill the program (the page) must be the old one
# or the complete new one, and the next run must leave no temporary
# ".NAME.harbor-*" file.
#
#   tools/kill-test.sh [TIDINGS] [PLAIN_RUNS] [SLOWED_RUNS] [DELAY_US] [PAGE_RUNS] [INTRO_RUNS]
#
#   TIDINGS      the executable (default build/tidings)
#   PLAIN_RUNS   runs at full speed (default 500)
#   SLOWED_RUNS  runs whose file calls after the news directory's lock each
#                wait DELAY_US microseconds (default 200, 2000 us), which
#                stretches the commit so that more kills land inside it;
#                they run halting_tidings, the test build of the same
#                program beside TIDINGS (TIDINGS_TEST_DELAY_US)
#   PAGE_RUNS    runs that write a web page of a 1000-row board text
#                (default 200)
#   INTRO_RUNS   runs of intro-stamp and of intro --web each, both found
#                beside TIDINGS (default 300)
#
# Prints one line of figures per kind of run; exits 1 when any kill left
# the news file or the page missing or damaged, lost the news file's
# backup, or a temporary file or a second spelling outlived the next run.
set -euo pipefail

exe=$(realpath -m "${1:-build/tidings}")
plain_runs=${2:-500}
slowed_runs=${3:-200}
delay_us=${4:-2000}
page_runs=${5:-200}
intro_runs=${6:-300}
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

now_us() { local t=$EPOCHREALTIME; echo $((${t/./})); }

# A kind of run is its command (an array), its standard input, the file a
# kill must leave old or new, and three functions: KIND_reset lays the
# previous files, KIND_temporaries counts the temporary files a kill may
# leave, KIND_leftovers what must be gone once the next run has finished;
# KIND_backup_lost, where a kind keeps a backup, whether a kill lost it.
news_command=("$exe" harbor.cfg)
news_input=$scratch/input
news_target=$news_dir/NEWS.TXT
news_reset() {
  rm -f "$news_dir"/* "$news_dir"/.tidings-*
  printf 'old news\r\n' >"$news_dir/NEWS.TXT"
  printf 'stale news\r\n' >"$news_dir/news.txt"
  printf 'older news\r\n' >"$news_dir/NEWS.BAK"
}
news_temporaries() { find "$news_dir" -maxdepth 1 -name '.tidings-*' | wc -l; }
# Temporary files, and names besides NEWS.TXT and NEWS.BAK (the stale spelling).
news_leftovers() { find "$news_dir" -mindepth 1 -maxdepth 1 ! -name NEWS.TXT ! -name NEWS.BAK | wc -l; }
# The backup is the older one, or the old news once the new news is in place.
news_backup_lost() {
  local backup=$news_dir/NEWS.BAK
  [[ -f $backup ]] || return 0
  [[ $(cat "$backup") == "older news"$'\r' ]] && return 1
  [[ $(cat "$backup") == "old news"$'\r' ]] && cmp -s "$news_target" "$scratch/new" && return 1
  return 0
}

page_dir=$scratch/pages
mkdir -p "$page_dir"
for i in $(seq 1 1000); do printf '@X0%Xrow %d of the board text @X1Fin colour\r\n' $((i % 16)) "$i"; done \
  >"$scratch/board.txt"
page_command=("$exe" --preview "$scratch/board.txt" --html "$page_dir/news.html")
page_input=/dev/null
page_target=$page_dir/news.html
page_reset() {
  rm -f "$page_dir"/* "$page_dir"/.news.html.*
  printf 'old page\n' >"$page_dir/news.html"
}
page_temporaries() { find "$page_dir" -maxdepth 1 -name '.news.html.*' | wc -l; }
page_leftovers() { echo 0; }  # nothing removes what a killed preview left

# The intro's runs: intro-stamp rewriting a program file (stripped and
# stamped again, to keep each run short), intro --web writing its page.
# The next run removes what a killed one left.
intro_dir=$scratch/intro
if ((intro_runs > 0)); then
  mkdir -p "$intro_dir/bin" "$intro_dir/site"
  cp "$intro_exe" "$intro_dir/intro"
  cp "$stamp_exe" "$intro_dir/intro-stamp"
  printf 'OLD TEXT   ' >"$intro_dir/old.txt"
  printf 'NEW TEXT   ' >"$intro_dir/new.txt"
  cp "$intro_exe" "$intro_dir/old_program"
  strip "$intro_dir/old_program" 2>/dev/null || true
  "$intro_dir/intro-stamp" "$intro_dir/old_program" "$intro_dir/old.txt"
fi
stamp_command=("$intro_dir/intro-stamp" "$intro_dir/bin/intro" "$intro_dir/new.txt")
stamp_input=/dev/null
stamp_target=$intro_dir/bin/intro
stamp_reset() { cp "$intro_dir/old_program" "$intro_dir/bin/intro"; }
stamp_temporaries() { find "$intro_dir/bin" -maxdepth 1 -name '.intro.harbor-*' | wc -l; }
stamp_leftovers() { stamp_temporaries; }
web_command=("$intro_dir/intro" --web "$intro_dir/site")
web_input=/dev/null
web_target=$intro_dir/site/index.html
web_reset() { printf 'old page\n' >"$intro_dir/site/index.html"; }
web_temporaries() { find "$intro_dir/site" -maxdepth 1 -name '.index.html.harbor-*' | wc -l; }
web_leftovers() { web_temporaries; }

failed=0
# kill_runs LABEL KIND RUNS: RUNS runs of KIND, each killed at a moment
# drawn evenly from the time an undisturbed run takes.
kill_runs() {
  local label=$1 kind=$2 runs=$3
  local -n command=${kind}_command input=${kind}_input target=${kind}_target
  # The old file and the new one, from a run that is left alone.
  "${kind}_reset"
  cp "$target" "$scratch/old"
  "${command[@]}" <"$input" >/dev/null 2>"$scratch/err" ||
    { echo "kill-test: $label run failed: $(cat "$scratch/err")" >&2; exit 1; }
  cp "$target" "$scratch/new"
  local start total=0 i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    "${kind}_reset"
    start=$(now_us)
    "${command[@]}" <"$input" >/dev/null 2>"$scratch/err" || true
    total=$((total + $(now_us) - start))
  done
  local span=$((total * 11 / 100))  # a tenth more, so that some runs end first
  local killed=0 finished=0 missing=0 damaged=0 lost=0 left_by_kill=0 left_after_next=0 pid status moment
  for ((i = 0; i < runs; ++i)); do
    "${kind}_reset"
    moment=$(((RANDOM * 32768 + RANDOM) % span))
    # Started as itself, not in a function, so that $! is tidings itself.
    "${command[@]}" <"$input" >/dev/null 2>"$scratch/err" &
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
    elif ! cmp -s "$target" "$scratch/old" && ! cmp -s "$target" "$scratch/new"; then
      damaged=$((damaged + 1))
    fi
    if declare -F "${kind}_backup_lost" >/dev/null && "${kind}_backup_lost"; then lost=$((lost + 1)); fi
    (($("${kind}_temporaries") == 0)) || left_by_kill=$((left_by_kill + 1))
    "${command[@]}" <"$input" >/dev/null 2>"$scratch/err" ||
      { echo "kill-test: the run after a kill failed: $(cat "$scratch/err")" >&2; failed=1; }
    (($("${kind}_leftovers") == 0)) || left_after_next=$((left_after_next + 1))
  done
  ((missing + damaged + lost + left_after_next == 0)) || failed=1
  printf '%-7s %4d runs (a run takes %5d us): %4d killed, %4d finished first; %s missing %d,' \
    "$label" "$runs" $((total / 10)) "$killed" "$finished" "$(basename "$target")" "$missing"
  printf ' neither old nor new %d; backups lost %d; temporary file left by the kill %d, left after the next run %d\n' \
    "$damaged" "$lost" "$left_by_kill" "$left_after_next"
}

kill_runs plain news "$plain_runs"
((page_runs == 0)) || kill_runs page page "$page_runs"
if ((slowed_runs > 0)); then
  news_command=("$halting_exe" harbor.cfg)
  export TIDINGS_TEST_DELAY_US=$delay_us
  kill_runs slowed news "$slowed_runs"
fi
if ((intro_runs > 0)); then
  kill_runs stamp stamp "$intro_runs"
  kill_runs web web "$intro_runs"
fi
exit "$failed"
