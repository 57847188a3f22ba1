#!/usr/bin/env bash
# How often a program that waits for a key wakes up: the voluntary context
# switches of the process (from /proc/PID/status) over a stretch of idle
# waiting, in a private tmux server at 80x25.  A program that blocks until
# a key, a signal or a resize arrives wakes 0 times; one that polls every
# 50 ms wakes 200 times in 10 s.  Beside tidings' input screen and its
# preview viewer, dialog's input box waiting in the same place.
#
#   bench/wakeups.sh [-n ROUNDS] [-s SECONDS] [TIDINGS]
#     -n   rounds per program (default 5: min, median and max are printed)
#     -s   seconds of waiting per round (default 10)
#     TIDINGS  the program (default build/tidings)
#
# More programs are a line each in the table at the end (measure NAME
# COMMAND): the command runs in the pane with exec, so the pane's process
# is the program itself.
set -euo pipefail

rounds=5
seconds=10
while getopts "n:s:" option; do
  case $option in
    n) rounds=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
tidings=$(realpath "${1:-build/tidings}")
[[ -x $tidings ]] || { echo "wakeups.sh: no tidings program at $tidings (build it first)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "wakeups.sh: tmux is needed (tools/install-dependencies test)" >&2; exit 1; }

scratch=$(mktemp -d)
socket=$scratch/tmux.sock
cleanup() {
  [[ -S $socket ]] && tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A board for tidings: its configuration, its news directory, a news file
# for the viewer.
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$scratch/c/TRIBBS/TXT"
cp "$root/examples/harbor.cfg" "$scratch/harbor.cfg"
printf '@X0EHarbor news\r\n@X07%s\r\n' "$(printf 'line %s ' $(seq 1 40))" >"$scratch/news.txt"

tmux -S "$socket" -f /dev/null new-session -d -s idle -x 80 -y 25 "sleep 100000"
tmux -S "$socket" set -g default-terminal tmux-256color 2>/dev/null || true

voluntary() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }

# Runs COMMAND in the pane ROUNDS times and prints the wakeups per round:
# min, median, max.
measure() {
  local name=$1 command=$2 counts=() pid before after
  for ((round = 0; round < rounds; ++round)); do
    tmux -S "$socket" respawn-pane -k -t idle "cd '$scratch' && exec $command"
    sleep 1  # drawn, then waiting
    pid=$(tmux -S "$socket" display-message -p -t idle '#{pane_pid}')
    before=$(voluntary "$pid")
    sleep "$seconds"
    after=$(voluntary "$pid")
    counts+=($((after - before)))
  done
  mapfile -t counts < <(printf '%s\n' "${counts[@]}" | sort -n)
  printf '%-28s min %5d  median %5d  max %5d   (wakeups in %s s, %d rounds)\n' "$name" "${counts[0]}" \
    "${counts[$((rounds / 2))]}" "${counts[$((rounds - 1))]}" "$seconds" "$rounds"
}

measure "tidings, input screen" "env TIDINGS_DRIVE_C='$scratch/c' '$tidings' harbor.cfg"
measure "tidings --preview" "'$tidings' --preview news.txt"
if command -v dialog >/dev/null; then
  measure "dialog --inputbox" "dialog --inputbox 'News line' 8 60"
else
  echo "dialog is not installed (tools/install-dependencies tools): no figure to compare with" >&2
fi
