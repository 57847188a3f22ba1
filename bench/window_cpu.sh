#!/usr/bin/env bash
# The whole-process figure: the CPU time (user + system, from
# /proc/PID/stat) that the running intro uses over a stretch of animation,
# as a share of one core.  The window under a private Xvfb at the default
# window size, and the terminal picture in a private tmux at 160x50 cells.
#
#   bench/window_cpu.sh [INTRO [SECONDS]]     (default: build/intro, 10 s)
set -euo pipefail

intro=$(realpath "${1:-build/intro}")
seconds=${2:-10}
[[ -x $intro ]] || { echo "window_cpu.sh: no intro program at $intro (build it first)" >&2; exit 1; }
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -S $scratch/tmux.sock ]] && tmux -S "$scratch/tmux.sock" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Prints the share of one core that process $1 uses over $seconds seconds.
measure() {
  local pid=$1 before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "%.1f%%", 100 * t / hz / s }'
}

window_figure="skipped (Xvfb missing)"
if command -v Xvfb >/dev/null; then
  display=""
  for _ in $(seq 20); do
    n=$((97 + RANDOM % 400))
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
    if [[ -S /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
  done
  if [[ -n $display ]]; then
    DISPLAY=$display "$intro" >/dev/null 2>&1 &
    intro_pid=$!
    pids+=($intro_pid)
    sleep 2  # the window is up and the animation runs
    window_figure=$(measure "$intro_pid")
    kill "$intro_pid" 2>/dev/null || true
  else
    window_figure="skipped (no Xvfb display could be started)"
  fi
fi

terminal_figure="skipped (tmux missing)"
if command -v tmux >/dev/null; then
  tmux -S "$scratch/tmux.sock" -f /dev/null new-session -d -x 160 -y 50 \
    "env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor '$intro'; sleep 60"
  sleep 2
  intro_pid=$(pgrep -n -f "^$intro\$" || true)
  if [[ -n $intro_pid ]]; then
    terminal_figure=$(measure "$intro_pid")
  else
    terminal_figure="skipped (the intro did not start in tmux)"
  fi
fi

printf '%-58s %s\n' "intro in a 960x720 window under Xvfb, ${seconds} s" "$window_figure of one core"
printf '%-58s %s\n' "intro in tmux, 160x50 cells, truecolour, ${seconds} s" "$terminal_figure of one core"
